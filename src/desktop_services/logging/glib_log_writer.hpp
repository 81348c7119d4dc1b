#pragma once
// GLib's structured log writer for the process: GLib, GTK and WebKit messages
// become records of the process logger under their log domain ("glib" when
// they have none), at the level of every target that is not the program's.
namespace marlinde::logging {

// Installs the writer; GLib allows one per process, so later calls do nothing.
// Before a process logger is set, messages go to GLib's default writer.
void install_glib_log_writer();

}  // namespace marlinde::logging
