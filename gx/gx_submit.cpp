#include "gx/gx.h"

// Records are not built yet (the renderer is off), so there is never anything to hand over.
void gx_submit_pending() {}
