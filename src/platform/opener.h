// Hands addresses and files to the programs the desktop has registered for
// them (GIO). Nothing is ever run through a shell.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vimra::platform {

Status open_uri(std::string_view uri);
// Whether the desktop names a program for addresses of `scheme` ("https": a
// default web browser).
bool has_default_handler(const std::string& scheme);
Status open_path(std::string_view path);
// Shows the file selected in the file manager (org.freedesktop.FileManager1),
// or opens its folder where no file manager answers that. It returns at once:
// the file manager may take seconds to answer, or start, over D-Bus. `done`
// gets the outcome later, on the thread that runs the default GLib main
// context (the event loop).
void reveal_in_folder(std::string path, std::function<void(Status)> done);

}  // namespace vimra::platform
