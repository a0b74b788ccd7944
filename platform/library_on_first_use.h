#pragma once

// A library of the system that a layer needs on some starts only, loaded by the first call
// that asks for it and reached through a table of its functions: a start that never asks never
// maps it nor the libraries it brings. Each caller writes only its table and the look-ups that
// fill it.

#include <expected>
#include <string>

#include "platform/module.h"

namespace harrowick::platform {

// The table of `file_name`'s functions, filled by `bind(library, table)` (false when one is
// missing) and then readied by `start(table)` (false when the library will not start), or why it
// cannot be had: the loader's text, "<file> lacks a function" or "<file> did not initialise".
template <typename Table, typename Bind, typename Start>
std::expected<Table, std::string> load_library_table(const std::string& file_name, Bind bind,
                                                     Start start) {
  auto library = load_system_library(file_name);
  if (!library)
    return std::unexpected(library.error().text());
  Table table;
  if (!bind(*library, table))
    return std::unexpected(file_name + " lacks a function");
  if (!start(table))
    return std::unexpected(file_name + " did not initialise");
  return table;
}

// The table loaded by the first call from any thread, and the same answer on every later call.
// Each call site's `bind` (a lambda) has a type of its own and so a table of its own.
template <typename Table, typename Bind, typename Start>
std::expected<const Table*, std::string> library_on_first_use(const char* file_name, Bind bind,
                                                              Start start) {
  static const std::expected<Table, std::string> loaded =
      load_library_table<Table>(file_name, bind, start);
  if (!loaded)
    return std::unexpected(loaded.error());
  return &*loaded;
}

// The same for a library that needs nothing after its functions are found.
template <typename Table, typename Bind>
std::expected<const Table*, std::string> library_on_first_use(const char* file_name, Bind bind) {
  return library_on_first_use<Table>(file_name, bind, [](const Table&) { return true; });
}

}  // namespace harrowick::platform
