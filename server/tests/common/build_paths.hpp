#pragma once

// Folders and programs of this build. They differ between two clones, so
// they live in one small generated file: every other object is the same in
// both and the compiler cache serves it.
namespace torvi::build_paths {
extern const char* const source_dir;  // the clone's root
extern const char* const server_bin;  // the server program of this build
}  // namespace torvi::build_paths
