#include "platform/paths.h"

namespace platform {

std::string compose_path(std::string_view directory, std::string_view name,
                         std::string_view extension) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  path.append(name);
  if (!extension.empty()) {
    if (extension.front() != '.') path.push_back('.');
    path.append(extension);
  }
  return path;
}

std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view base_name_of(std::string_view path) {
  std::string_view name = path.substr(directory_of(path).size());
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace platform
