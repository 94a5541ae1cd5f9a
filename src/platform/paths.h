// Composing and splitting file paths. Paths are never cut to a length.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The directory, a '/' unless the directory is empty or already ends in '/'
// or '\', the name, and the extension (a leading '.' added when it has none).
std::string compose_path(std::string_view directory, std::string_view name,
                         std::string_view extension);

// The directory part of a path, up to and including its last '/' or '\';
// empty when the path names no directory.
std::string_view directory_of(std::string_view path);

// The file name of a path without its directory and without its extension.
std::string_view base_name_of(std::string_view path);

}  // namespace platform
