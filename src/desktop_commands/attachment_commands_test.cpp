// Capture drafts and attachments through the real dispatcher and store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/assets/base64.hpp"
#include "core/assets/image_codec.hpp"
#include "desktop_commands/testing/command_harness.hpp"

namespace marlinde::desktop_commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

std::string png_base64(std::uint32_t width, std::uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    // Four bytes for each pixel, so a 2 by 2 image fills 16 bytes. Widening the width first keeps
    // the product out of 32-bit arithmetic.
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x40);
    return encode_base64(encode_png_rgba8(image).value());
}

// The width and height given here match the encoded picture, and the file name is empty, as a
// pasted image has none.
json image_draft() {
    return {{"mode", "paste"},
            {"kind", "image"},
            {"mimeType", "image/png"},
            {"originalFilename", ""},
            {"bytesBase64", png_base64(2, 2)},
            {"width", 2},
            {"height", 2}};
}

json file_draft(const std::string& name, const std::string& content) {
    return {
        {"mode", "file"},
        {"kind", "file"},
        {"mimeType", "application/octet-stream"},
        {"originalFilename", name},
        {"bytesBase64", encode_base64(ByteView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))},
        {"width", 0},
        {"height", 0}};
}

// With the default empty body the item rests on its assets alone; an empty body without assets is
// refused, so such a caller must pass at least one draft. A failed call is recorded as a test
// failure and gives a null JSON value, on which the caller's own checks then fail.
json capture_with(CommandHarness& harness, json assets, std::string body = "") {
    auto answer = harness.call(
        "capture_item_with_assets",
        json{{"body", body}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "test"}, {"assets", assets}}
            .dump());
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? json::parse(answer.text) : json();
}

std::size_t item_count(CommandHarness& harness) {
    return json::parse(harness.call("list_items", R"({"view":"inbox"})").text).size();
}

TEST(AttachmentCommandsTest, CaptureWithAssetsStoresThemAndEmitsTheItem) {
    CommandHarness harness;
    auto item = capture_with(harness, json::array({image_draft()}));
    ASSERT_EQ(item["assets"].size(), 1u);
    // The capture named no space, so this is the default that the item falls into.
    EXPECT_EQ(item["spaceId"], "space_general");
    // The page learns of the item by two ways, the answer and the event, and both must carry the
    // same item.
    EXPECT_EQ(json::parse(harness.web_views->events().back().payload), item);
    auto thumbnail =
        harness.call("resolve_item_asset_thumbnail_path", json{{"assetId", item["assets"][0]["id"]}}.dump());
    ASSERT_TRUE(thumbnail.ok) << thumbnail.text;
    EXPECT_TRUE(std::filesystem::exists(json::parse(thumbnail.text).get<std::string>()));
    // Asking a second time must give the same answer, whether or not the thumbnail was already
    // there.
    EXPECT_EQ(harness.call("resolve_item_asset_thumbnail_path", json{{"assetId", item["assets"][0]["id"]}}.dump()),
              thumbnail);
}

// Each case must fail with its own message, and the checks after the loop cover them together: the
// store starts empty, so a single item or event left by any case would show.
TEST(AttachmentCommandsTest, RefusalsStoreNothingAndEmitNothing) {
    CommandHarness harness;
    auto bad = image_draft();
    // The full form "YQ==" decodes to the letter "a".
    bad["bytesBase64"] = "YQ";  // padding left off
    struct Case {
        std::string name;
        json args;
        std::string prefix;
    };
    // The first case has two faults, an unknown queue and undecodable bytes, and expects the queue
    // to be reported. The second puts the bad draft between two good ones, so a good draft ahead
    // of the failure must not leave an item behind. The third has a body of one space, which
    // counts as empty.
    std::vector<Case> cases{
        {"capture_item_with_assets",
         {{"body", "x"}, {"queueId", "Inbox"}, {"spaceId", nullptr}, {"source", "t"}, {"assets", {bad}}},
         "unknown queue id: Inbox"},
        {"capture_item_with_assets",
         {{"body", "x"},
          {"queueId", nullptr},
          {"spaceId", nullptr},
          {"source", "t"},
          {"assets", {image_draft(), bad, image_draft()}}},
         "decode capture asset bytes: "},
        {"capture_item_with_assets",
         {{"body", " "}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "t"}, {"assets", json::array()}},
         "item body cannot be empty"},
        {"attach_assets_to_item",
         {{"itemId", "item_missing"}, {"assets", json::array()}},
         "no files were selected to attach"},
        {"detach_item_asset", {{"itemId", "item_missing"}, {"assetId", "asset_x"}}, "item not found"},
    };
    for (const auto& c : cases) {
        auto answer = harness.call(c.name, c.args.dump());
        EXPECT_FALSE(answer.ok) << c.name;
        // Only the start is compared, because a decoding failure has its reason after the prefix.
        EXPECT_TRUE(answer.text.starts_with(c.prefix)) << answer.text;
    }
    EXPECT_EQ(item_count(harness), 0u);
    EXPECT_TRUE(harness.web_views->events().empty());
}

TEST(AttachmentCommandsTest, AttachThenDetachAnnouncesTheItemEachTime) {
    CommandHarness harness;
    auto item = capture_with(harness, json::array(), "note");
    auto attached = harness.call("attach_assets_to_item",
                                 json{{"itemId", item["id"]}, {"assets", {file_draft("a.txt", "hello")}}}.dump());
    ASSERT_TRUE(attached.ok) << attached.text;
    auto asset_id = json::parse(attached.text)["assets"][0]["id"];
    // The item exists and has one asset, but not this one. The refusal must leave that asset in
    // place for the detach that follows.
    EXPECT_EQ(harness.call("detach_item_asset", json{{"itemId", item["id"]}, {"assetId", "asset_other"}}.dump()).text,
              "asset not found on item");
    auto detached = harness.call("detach_item_asset", json{{"itemId", item["id"]}, {"assetId", asset_id}}.dump());
    ASSERT_TRUE(detached.ok) << detached.text;
    EXPECT_TRUE(json::parse(detached.text)["assets"].empty());
    auto events = harness.web_views->events();
    ASSERT_EQ(events.size(), 3u);  // capture, attach, detach; the refusal emitted nothing
    // The event payload is the answer's text byte for byte, not merely equal JSON.
    EXPECT_EQ(events.back().payload, detached.text);
}

// The stored file of an attachment named `name` with `content`.
struct StoredFile {
    // The text registered in the store, which is what the commands take as relativePath.
    std::string relative_path;
    // The same file on disk, for tests that change its mode or replace it.
    std::filesystem::path path;
};

// Goes through capture, so each call makes a new item with this one file as its first asset. The
// registered text is relative to the harness directory, and joining the two gives the file on
// disk.
StoredFile attach_file(CommandHarness& harness, const std::string& name, const std::string& content) {
    auto item = capture_with(harness, json::array({file_draft(name, content)}));
    std::string relative = item["assets"][0]["relativePath"];
    return {relative, harness.directory() / relative};
}

TEST(AttachmentCommandsTest, OpeningRefusesExecutablesAndPathsLeadingOutOfTheAttachments) {
    CommandHarness harness;
    const std::string blocked = "opening executable attachments is blocked for security reasons";
    auto open = [&](const std::string& relative) {
        return harness.call("open_item_asset", json{{"relativePath", relative}}.dump());
    };

    // Each of these six files meets a different rule or form of it: an extension in capitals, a
    // "#!" line, a desktop entry behind a comment and a blank line, the ELF mark, a script
    // extension, and an execute bit on plain text.
    auto exe = attach_file(harness, "Setup.EXE", "data");
    auto script = attach_file(harness, "notes.txt", "#!/bin/sh\necho hi\n");
    auto entry = attach_file(harness, "launcher.txt", "# comment\n\n[Desktop Entry]\nExec=x\n");
    // The literal is split because "E" is a hex digit and would otherwise join the escape before
    // it. The length of 6 covers the mark and the two bytes after it.
    auto elf = attach_file(harness, "photo.dat",
                           std::string("\x7f"
                                       "ELF\x02\x01",
                                       6));
    auto python = attach_file(harness, "tool.py", "print(1)");
    auto runnable = attach_file(harness, "plain.txt", "just text");
    // Mode 0700 sets the execute bit for the owner alone. Name and content are harmless here, so
    // the refusal can come from the mode only.
    ASSERT_EQ(::chmod(runnable.path.c_str(), 0700), 0);
    for (const auto* file : {&exe, &script, &entry, &elf, &python, &runnable})
        EXPECT_EQ(open(file->relative_path), CommandAnswer::failure(blocked)) << file->relative_path;

    // A registered file that became a link to a file outside the attachments.
    auto linked = attach_file(harness, "report.txt", "report");
    // This file lies inside the harness directory but not under assets/items, so being somewhere
    // in the data directory is not enough.
    auto outside = harness.directory() / "outside.txt";
    std::ofstream(outside) << "secret";
    std::filesystem::remove(linked.path);
    // The link keeps the registered name with its allowed extension, so the place it leads to is
    // what gets it refused.
    std::filesystem::create_symlink(outside, linked.path);
    EXPECT_EQ(open(linked.relative_path), CommandAnswer::failure("asset path must stay under assets/items"));

    // This text has the right form but was never registered, so it fails at the lookup and not at
    // the file check.
    EXPECT_EQ(open("assets/items/item_x/never.txt"), CommandAnswer::failure("item asset path is not registered"));
    // Has to stand before the first successful open, since it proves that none of the refusals
    // above reached the opener.
    EXPECT_TRUE(harness.opener->opened().empty());

    auto fine = attach_file(harness, "letter.pdf", "%PDF-1.7");
    EXPECT_EQ(open(fine.relative_path), CommandAnswer::success("null"));
    // The opener receives the canonical path, which can differ from the joined one when the
    // harness directory is itself reached through a link.
    EXPECT_EQ(harness.opener->opened(), std::vector<std::string>{std::filesystem::canonical(fine.path).string()});

    harness.opener->set_failure("no application for this file");
    // The path passes the same checks as before; the failure is the opener's own, put behind the
    // command's prefix.
    EXPECT_EQ(open(fine.relative_path), CommandAnswer::failure("open attachment: no application for this file"));
}

TEST(AttachmentCommandsTest, ResolvingAPathNeedsTheExactRegisteredText) {
    CommandHarness harness;
    auto file = attach_file(harness, "a.txt", "a");
    auto resolved = harness.call("resolve_item_asset_path", json{{"relativePath", file.relative_path}}.dump());
    EXPECT_EQ(resolved, CommandAnswer::success(json(file.path.string()).dump()));
    std::string upper = file.relative_path;
    // Turns "assets/..." into "Assets/...", a change of one letter that must already miss the
    // registered text.
    upper[0] = 'A';
    EXPECT_EQ(harness.call("resolve_item_asset_path", json{{"relativePath", upper}}.dump()),
              CommandAnswer::failure("item asset path is not registered"));
}

TEST(DraftCommandsTest, ScreenPasteFileAndFileBytesDrafts) {
    CommandHarness harness;
    // The request holds nothing but the mode, so the command has to supply the picture, its type
    // and its size itself.
    auto screen = harness.call("prepare_capture_asset", R"({"mode":"paste"})");
    ASSERT_TRUE(screen.ok) << screen.text;
    auto draft = json::parse(screen.text);
    EXPECT_EQ(draft["mode"], "paste");
    EXPECT_EQ(draft["mimeType"], "image/png");
    EXPECT_EQ(draft["width"], 4);
    EXPECT_EQ(draft["height"], 3);
    // A known mode that is not supported and an unknown mode have different messages. "Screen"
    // with a capital is unknown, so modes are matched with their letter case.
    EXPECT_EQ(harness.call("prepare_capture_asset", R"({"mode":"area"})"),
              CommandAnswer::failure("area selection capture is not supported on this platform yet"));
    EXPECT_EQ(harness.call("prepare_capture_asset", R"({"mode":"Screen"})"),
              CommandAnswer::failure("unknown capture mode: Screen"));

    // Type and size are passed on as given: "YWJj" is just "abc" and the height is -1, yet the
    // draft is made. Comparing the raw text also fixes the order of the keys.
    EXPECT_EQ(
        harness.call("prepare_capture_asset_from_paste",
                     R"({"bytesBase64":"YWJj","mimeType":"image/gif","width":0,"height":-1})"),
        CommandAnswer::success(
            R"({"mode":"paste","kind":"image","mimeType":"image/gif","originalFilename":"","bytesBase64":"YWJj","width":0,"height":-1})"));
    // In the raw string \n is a JSON escape, so the fourth character of the base64 text is a real
    // newline. The length is still 8, a multiple of four, so the character itself has to cause the
    // refusal.
    auto refused = harness.call("prepare_capture_asset_from_paste",
                                R"({"bytesBase64":"YWJ\njA==","mimeType":"image/png","width":1,"height":1})");
    EXPECT_TRUE(refused.text.starts_with("decode capture asset bytes: ")) << refused.text;

    // The content is only the letters "pdf", so the type must come from the extension, matched in
    // any letter case, while the file name keeps its capitals.
    auto path = harness.directory() / "Report.PDF";
    std::ofstream(path) << "pdf";
    auto from_file = json::parse(harness.call("prepare_capture_asset_from_file", json{{"path", path}}.dump()).text);
    EXPECT_EQ(from_file["originalFilename"], "Report.PDF");
    EXPECT_EQ(from_file["mimeType"], "application/pdf");
    EXPECT_EQ(harness.call("prepare_capture_asset_from_file", json{{"path", harness.directory()}}.dump()),
              CommandAnswer::failure("only regular files can be attached"));

    // A name of two spaces counts as missing and is replaced by the default name.
    auto bytes = json::parse(
        harness.call("prepare_capture_asset_from_file_bytes", R"({"bytesBase64":"YQ==","filename":"  "})").text);
    EXPECT_EQ(bytes["originalFilename"], "pasted-file");
    EXPECT_EQ(bytes["bytesBase64"], "YQ==");
}

TEST(DraftCommandsTest, TheAttachmentDialogAnswersPathsOrNull) {
    CommandHarness harness;
    // One entry is a plain path and one a file URL; the answer has both as plain paths, with %20
    // turned into a space.
    harness.dialogs->queue_paths({"/home/a/b.png", "file:///home/a/c%20d.txt"});
    EXPECT_EQ(harness.call("choose_attachment_paths"),
              CommandAnswer::success(R"(["/home/a/b.png","/home/a/c d.txt"])"));
    EXPECT_TRUE(harness.dialogs->shown().back().multiple);
    // A cancelled dialog is a normal answer, null. A dialog that goes away without answering
    // closes the channel and is a failure.
    harness.dialogs->queue_cancel();
    EXPECT_EQ(harness.call("choose_attachment_paths"), CommandAnswer::success("null"));
    harness.dialogs->queue_gone();
    EXPECT_EQ(harness.call("choose_attachment_paths"),
              CommandAnswer::failure("receive attachment dialog: receiving on a closed channel"));
}

}  // namespace
}  // namespace marlinde::desktop_commands
