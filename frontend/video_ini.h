// The settings file ("plumbrook.ini"): key = value lines the menu writes one
// key at a time. Both calls open the file anew; nothing is cached. Render
// thread only.
#pragma once

#include <string>

// The trimmed value of the first line whose trimmed key is `key`, else fallback
// (also when the file cannot be read). Comments start with "#" in the first column.
std::string ini_get(const std::string& key, const std::string& fallback);
// Stores one key: the first line with that key (indented ones do not count)
// becomes "key = value", later ones are dropped, a missing key is appended,
// and every line is written back with CR LF. Nothing happens when the front
// end's ini_path is empty; a failed write is silent.
void ini_set(const std::string& key, const std::string& value);

// Start of the render loop: the keys the front end reads itself (vibration,
// the gamepad action buttons and the stored resolution text).
void video_read_settings();
