#!/usr/bin/env bash
# Installs what building and testing KESTRA needs, when it is missing.
#   install-deps.sh        everything: a C++ compiler, CMake, GoogleTest,
#                          crashmail (a real tosser that the tests let read our
#                          packets), dpkg-dev (the package's dependencies),
#                          lintian and mandoc (the package's and the manual
#                          pages' checks); the package test also verifies the
#                          systemd units where systemd-analyze is installed
#   install-deps.sh demo   only what building the programs and tools needs
#   install-deps.sh fuzz   what building the programs needs, and clang with
#                          its libFuzzer runtime for the fuzz targets
set -euo pipefail
need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
if [ "${1:-}" = fuzz ]; then
  command -v clang++-14 >/dev/null || need+=(clang-14)
  compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    need+=(libclang-rt-14-dev)
elif [ "${1:-}" != demo ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v crashmail >/dev/null || need+=(crashmail)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v lintian >/dev/null || need+=(lintian)
  command -v mandoc >/dev/null || need+=(mandoc)
  [ -x /usr/bin/time ] || need+=(time)  # peak memory in scripts/bench.sh
fi
# The kill test stops real runs from a tracer.
command -v strace >/dev/null || need+=(strace)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
