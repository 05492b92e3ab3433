// The file-system table walk, shared by disc_open only.
#pragma once

#include <string>

// Appends one region per file of g_fst to g_regions, with host paths under
// folder + "/files/". Names that would leave that folder, and anything the
// table points at outside itself, are skipped with one log line each.
void disc_walk_fst(const std::string& folder);
