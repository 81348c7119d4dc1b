#pragma once
// Attachment drafts made from a file on disk or from file content the web UI
// read itself. Errors are single texts, answered to the UI as they are.
#include <string_view>

#include "core/error.hpp"
#include "core/records/capture.hpp"

namespace marlinde {

// The Base64 length of 25 MiB.
inline constexpr std::size_t kAttachmentBase64Limit = 34'952'536;

// Only a regular file is read (a FIFO, device, directory or symbolic link is
// refused without blocking), and never more than 25 MiB and one byte of it.
Result<CaptureAssetDraft> execute_prepare_capture_asset_from_file(std::string_view path);
// Checks the strict Base64 text and its size; the draft keeps the text as given.
Result<CaptureAssetDraft> execute_prepare_capture_asset_from_file_bytes(std::string_view bytes_base64,
                                                                        std::string_view filename);

}  // namespace marlinde
