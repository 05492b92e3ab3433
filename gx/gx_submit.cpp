#include "gx/gx.h"

// No graphics commands are parsed yet, so there are never records to hand over.
void gx_submit_pending() {}

// Nothing is counted before the command stream is parsed.
void gx_report() {}
