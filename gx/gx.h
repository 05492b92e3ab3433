// The graphics pipeline, game side.
#pragma once

// Hands finished render records to the renderer. Called at the guest's safe points.
void gx_submit_pending();

// Writes the pipeline's statistics line to standard error.
void gx_report();
