/*
 * Pins down the wire format of the sync records without any transport. Tables of literal replies
 * go through the deserializers and state whether each must be read or refused, and further tests
 * compare the written request bodies with exact text. The pull tests also look inside the page,
 * since a page can succeed while some of its events are marked unreadable. Two constants supply a
 * well-formed event and snapshot, which the cases splice into larger replies.
 */
#include "sync/backend_http/endpoint_records.hpp"

#include <gtest/gtest.h>

#include "core/assets/base64.hpp"
#include "core/json/json_text.hpp"
#include "core/records/item_asset_json.hpp"

namespace marlinde::sync {
namespace {

// The well-formed neighbour placed around broken events. Its payload has "b" before "a", so a
// check on the payload has to compare values and not text.
const std::string kEvent =
    R"({"clientOpId":"op_1","entityType":"item","entityId":"item_1","opType":"item.create","payloadVersion":6,)"
    R"("payload":{"b":1,"a":2},"clientCreatedAt":"2026-01-01T00:00:00+00:00","serverSeq":4})";
// Has no "spaceTypes", though the writer puts that member out; the snapshot reply test still
// expects this text to be read, so the member is optional on input.
const std::string kSnapshot = R"({"payloadVersion":6,"createdAt":"2026-01-01T00:00:00+00:00","spaces":[],"items":[]})";

struct ReplyCase {
    const char* label;
    std::string body;
    bool ok;
    std::string error_part{};  // a text the innermost message contains
};

// Checks success or failure and, for a failure, the text; it never looks at the value that was
// read. The checks are EXPECTs, so one wrong case does not hide the cases after it.
template <class T>
void expect_reply(const Result<T>& reply, const ReplyCase& c) {
    EXPECT_EQ(static_cast<bool>(reply), c.ok) << (reply ? "" : reply.error().joined());
    if (!reply && !c.error_part.empty()) {
        // Searches the joined text of the error, so the part is found whether or not an outer
        // message wraps it.
        EXPECT_NE(reply.error().joined().find(c.error_part), std::string::npos) << reply.error().joined();
    }
}

TEST(SyncBootstrapReply, StrictReaderCases) {
    // The sequence must be written as a plain integer: 1e3 is refused although its value is whole,
    // and 9223372036854775808 is one more than the largest signed 64-bit number. In array form
    // exactly four values are needed, so three and five both fail. The snapshot may hold nearly
    // anything, but its brackets and strings must close, or the end of the member cannot be found.
    const ReplyCase cases[] = {
        {"full object", R"({"vaultId":"v","deviceId":"d","latestSnapshot":)" + kSnapshot + R"(,"latestServerSeq":3})",
         true},
        {"unknown key skipped", R"({"extra":{"x":[1]},"vaultId":"v","deviceId":"d","latestServerSeq":-1})", true},
        {"snapshot null", R"({"vaultId":"v","deviceId":"d","latestSnapshot":null,"latestServerSeq":0})", true},
        {"array form", R"(["v","d",null,7])", true},
        {"surrounding white space", " \r\n\t{\"vaultId\":\"v\",\"deviceId\":\"d\",\"latestServerSeq\":0}\n", true},
        {"missing seq", R"({"vaultId":"v","deviceId":"d"})", false, "latestServerSeq"},
        {"repeated key", R"({"vaultId":"v","vaultId":"w","deviceId":"d","latestServerSeq":0})", false, "vaultId"},
        {"fraction", R"({"vaultId":"v","deviceId":"d","latestServerSeq":1.5})", false},
        {"exponent", R"({"vaultId":"v","deviceId":"d","latestServerSeq":1e3})", false},
        {"string seq", R"({"vaultId":"v","deviceId":"d","latestServerSeq":"1"})", false},
        {"beyond int64", R"({"vaultId":"v","deviceId":"d","latestServerSeq":9223372036854775808})", false},
        {"trailing data", R"({"vaultId":"v","deviceId":"d","latestServerSeq":0} x)", false},
        {"empty body", "", false},
        {"string", R"("v")", false},
        {"number", "5", false},
        {"null", "null", false},
        {"short array", R"(["v","d",null])", false},
        {"long array", R"(["v","d",null,7,8])", false},
        // The snapshot is kept as it came: only a joining device reads it.
        {"bad snapshot", R"({"vaultId":"v","deviceId":"d","latestSnapshot":{"payloadVersion":6},"latestServerSeq":0})",
         true},
        {"snapshot a number", R"({"vaultId":"v","deviceId":"d","latestSnapshot":5,"latestServerSeq":0})", true},
        {"snapshot with undecodable text and numbers",
         R"({"vaultId":"v","deviceId":"d","latestSnapshot":{"items":["\ud800",1e400,"]"]},"latestServerSeq":0})", true},
        {"snapshot a lone surrogate", R"({"vaultId":"v","deviceId":"d","latestSnapshot":"\udfff","latestServerSeq":0})",
         true},
        {"snapshot never closed", R"({"vaultId":"v","deviceId":"d","latestSnapshot":{"items":[},"latestServerSeq":0})",
         false},
        {"snapshot string never closed", R"({"vaultId":"v","deviceId":"d","latestSnapshot":"\"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reply = deserialize_sync_bootstrap_response(c.body);
        expect_reply(reply, c);
    }
    // Reads the array form again to check that every value lands in its field. The snapshot's text
    // must equal the input byte for byte, which shows that it was neither parsed nor rewritten.
    auto full = *deserialize_sync_bootstrap_response(R"(["v","d",)" + kSnapshot + ",9]");
    EXPECT_EQ(full.vault_id, "v");
    EXPECT_EQ(full.device_id, "d");
    // Fatal on failure, because the next check dereferences the optional.
    ASSERT_TRUE(full.latest_snapshot);
    EXPECT_EQ(full.latest_snapshot->text, kSnapshot);
    EXPECT_EQ(full.latest_server_seq, 9);
    EXPECT_FALSE(
        deserialize_sync_bootstrap_response(R"({"vaultId":"v","deviceId":"d","latestServerSeq":0})")->latest_snapshot);
}

TEST(SyncPullReply, StrictReaderCases) {
    // `ok` speaks of the page alone. An event that could not be read would still leave the page
    // ok, so the cases with events show that the frame was accepted, not that the event was.
    const ReplyCase cases[] = {
        {"empty page", R"({"events":[],"latestServerSeq":0})", true},
        {"one event", R"({"events":[)" + kEvent + R"(],"latestServerSeq":4})", true},
        {"event without serverSeq",
         R"({"events":[{"clientOpId":"o","entityType":"item","entityId":"i",)"
         R"("opType":"item.star","payloadVersion":6,"payload":null,)"
         R"("clientCreatedAt":"t"}],"latestServerSeq":4})",
         true},
        {"array form", R"([[],3])", true},
        {"no events", R"({"latestServerSeq":4})", false, "events"},
        {"events null", R"({"events":null,"latestServerSeq":4})", false},
        {"array of three", R"([[],3,4])", false},
        {"empty body", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reply = deserialize_sync_pull_response(c.body);
        expect_reply(reply, c);
    }
    auto page = *deserialize_sync_pull_response(R"({"events":[)" + kEvent + R"(],"latestServerSeq":4})");
    // Stops the test before events[0] is touched on an empty page.
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.events[0].event.server_seq, 4);
    // The payload is held as JSON text and parsed on request. Object comparison ignores the order
    // of keys, so "b","a" in the input equals "a","b" here.
    EXPECT_EQ(*page.events[0].event.payload.parse(), nlohmann::json::parse(R"({"a":2,"b":1})"));
}

// One event that cannot be read is marked so, with what of it could be
// read, and the events beside it stand: the apply refuses it alone.
TEST(SyncPullReply, AnUnreadableEventIsMarkedAndTheOthersStand) {
    // Seven elements: the good event at both ends and five bad ones between. In order, these have
    // a payloadVersion given as text, a repeated clientOpId, an entityId and a serverSeq of the
    // wrong types, a serverSeq given twice, and a bare number in place of an object.
    const std::string reply = R"({"events":[)" + kEvent +
                              R"(,)"
                              R"({"clientOpId":"op_2","entityType":"item","entityId":"item_2","opType":"item.x",)"
                              R"("payloadVersion":"6","payload":{},"clientCreatedAt":"t","serverSeq":5,)"
                              R"("deviceId":"device_b"},)"
                              R"({"clientOpId":"o","clientOpId":"p"},)"
                              R"({"entityId":7,"serverSeq":"6"},)"
                              R"({"clientOpId":"op_7","serverSeq":7,"serverSeq":7},)"
                              R"(17,)" +
                              kEvent + R"(],"latestServerSeq":9})";
    auto page = deserialize_sync_pull_response(reply);
    ASSERT_TRUE(page) << page.error().joined();
    // Even the bare 17 has to yield an entry; dropping it would shift the indexes used below.
    ASSERT_EQ(page->events.size(), 7u);
    EXPECT_FALSE(page->events[0].unreadable);
    EXPECT_FALSE(page->events[6].unreadable);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_TRUE(page->events[i].unreadable) << i;
    // Only payloadVersion is wrong in this event, so its identifying members and its sequence must
    // all be recovered.
    const SyncEvent& salvaged = page->events[1].event;
    EXPECT_EQ(salvaged.client_op_id, "op_2");
    EXPECT_EQ(salvaged.entity_id, "item_2");
    EXPECT_EQ(salvaged.op_type, "item.x");
    EXPECT_EQ(salvaged.server_seq, 5);
    EXPECT_EQ(page->events[1].device_id, "device_b");
    EXPECT_TRUE(page->events[1].unreadable->starts_with("decode sync event")) << *page->events[1].unreadable;
    // Entry 3 has the number 7 as its entityId and the text "6" as its serverSeq. Neither is
    // converted: the id stays empty and the sequence unset.
    EXPECT_EQ(page->events[3].event.entity_id, "");
    EXPECT_FALSE(page->events[3].event.server_seq);
    EXPECT_FALSE(page->events[4].event.server_seq) << "given twice: neither is taken";
}

// Text or numbers the JSON reader cannot hold refuse only the event that
// holds them; what else of it can be read names it.
TEST(SyncPullReply, UndecodableContentMarksOnlyItsEvent) {
    // An event left open after its readable members; each tail below adds a payload and the
    // closing brace.
    const std::string head = R"({"clientOpId":"op_x","entityType":"item","entityId":"item_x","opType":"item.create",)"
                             R"("payloadVersion":6,"clientCreatedAt":"t","serverSeq":5,"deviceId":"device_b",)";
    const std::string undecodable[] = {
        R"("payload":{"body":"\ud800"}})",     R"("payload":{"body":"\udfff x"}})", R"("payload":{"n":1e400}})",
        R"("payload":{"n":-1e400}})",          R"("payload":{"b":"\q"}})",          R"("payload":{"b":"\u12"}})",
        R"("payload":{"b":"a]}{[,"}, "x" 1})",
    };
    for (const auto& tail : undecodable) {
        SCOPED_TRACE(tail);
        // The good event stands on both sides, so the test also shows that the reader finds where
        // the broken event ends and picks up the next one correctly.
        auto page = deserialize_sync_pull_response(R"({"events":[)" + kEvent + "," + head + tail + "," + kEvent +
                                                   R"(],"latestServerSeq":9})");
        ASSERT_TRUE(page) << page.error().joined();
        ASSERT_EQ(page->events.size(), 3u);
        EXPECT_FALSE(page->events[0].unreadable);
        EXPECT_FALSE(page->events[2].unreadable);
        ASSERT_TRUE(page->events[1].unreadable);
        // These members stand before the broken payload and must come through the salvage.
        EXPECT_EQ(page->events[1].event.client_op_id, "op_x");
        EXPECT_EQ(page->events[1].event.server_seq, 5);
        EXPECT_EQ(page->events[1].device_id, "device_b");
    }
    // Where even the op id or the sequence is undecodable, the event still stands alone.
    auto page = deserialize_sync_pull_response(R"({"events":[{"clientOpId":"\ud800","serverSeq":1e400},)" + kEvent +
                                               R"(],"latestServerSeq":9})");
    ASSERT_TRUE(page) << page.error().joined();
    ASSERT_EQ(page->events.size(), 2u);
    // Nothing could be salvaged, so the fields keep their defaults, yet the entry is present and
    // marked.
    EXPECT_TRUE(page->events[0].unreadable);
    EXPECT_EQ(page->events[0].event.client_op_id, "");
    EXPECT_FALSE(page->events[0].event.server_seq);
    EXPECT_FALSE(page->events[1].unreadable);
    // The frame itself must read.
    for (const char* frame :
         {R"({"events":["\ud800"],"latestServerSeq":1e400})", R"({"events":{},"latestServerSeq":1})",
          R"({"events":[{"a":"]})", R"({"events":[]})", "[[]]"}) {
        // Each frame fails for its own reason: a sequence that is no integer, events that are no
        // array, a string that never closes, a missing latestServerSeq, and an array form with one
        // value where two are needed. In the first, the odd element alone would only have been
        // marked.
        SCOPED_TRACE(frame);
        EXPECT_FALSE(deserialize_sync_pull_response(frame));
    }
}

TEST(SyncPushReply, StrictReaderCases) {
    // Acks are read strictly as part of the reply, so the cases with a bad ack expect the whole
    // reply to fail, where a bad pulled event would only be marked.
    const ReplyCase cases[] = {
        {"extra member", R"({"acks":[],"extra":1})", true},
        {"acks", R"({"acks":[{"clientOpId":"op_1","serverSeq":5}]})", true},
        {"no acks", "{}", false, "acks"},
        {"acks null", R"({"acks":null})", false},
        {"acks twice", R"({"acks":[],"acks":[]})", false, "acks"},
        {"seq as text", R"({"acks":[{"clientOpId":"op_1","serverSeq":"5"}]})", false},
        {"ack without seq", R"({"acks":[{"clientOpId":"op_1"}]})", false, "serverSeq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reply = deserialize_sync_push_response(c.body);
        expect_reply(reply, c);
    }
    EXPECT_EQ(*deserialize_sync_push_response(R"({"acks":[{"clientOpId":"op_1","serverSeq":5}]})"),
              (std::vector<SyncPushAck>{{"op_1", 5}}));
}

// The filename contains quotes so that the bodies built from this asset need escaping. The sha256
// is a mere placeholder, as the body writers do not compare the metadata with the bytes.
ItemAsset sample_asset() {
    ItemAsset asset;
    asset.id = "asset_1";
    asset.item_id = "item_1";
    asset.kind = "image";
    asset.capture_mode = CaptureMode::Paste;
    asset.mime_type = "image/png";
    asset.filename = "a \"b\".png";
    asset.relative_path = "assets/items/item_1/asset_1.png";
    asset.size_bytes = 3;
    asset.sha256 = "ab";
    asset.width = 1;
    asset.height = 2;
    asset.created_at = "2026-01-01T00:00:00+00:00";
    return asset;
}

TEST(SyncRequestBodies, KeepTheirMemberOrders) {
    // An absent device is written as null, and members keep their record order, userId before
    // deviceId, which sorting would reverse.
    EXPECT_EQ(serialize_sync_bootstrap_request({"u", std::nullopt}), R"({"userId":"u","deviceId":null})");
    // A negative sequence is passed on unchanged; the serializer does no range check.
    EXPECT_EQ(serialize_sync_pull_request({"v", "d", -2}), R"({"vaultId":"v","deviceId":"d","afterServerSeq":-2})");

    SyncEvent event;
    event.client_op_id = "op_1";
    event.entity_type = "item";
    event.entity_id = "item_1";
    event.op_type = "item.create";
    event.payload_version = 6;
    // "body" is given before "assets" but expected after it: keys inside the payload come out
    // sorted, while the members of the event around it stay in record order. The unset serverSeq
    // is written as null.
    event.payload = *json::JsonValueText::from_text(R"({"body":"x","assets":[]})");
    event.client_created_at = "t";
    EXPECT_EQ(serialize_sync_push_request({"v", "d", {event}}),
              R"({"vaultId":"v","deviceId":"d","events":[{"clientOpId":"op_1","entityType":"item",)"
              R"("entityId":"item_1","opType":"item.create","payloadVersion":6,"payload":{"assets":[],"body":"x"},)"
              R"("clientCreatedAt":"t","serverSeq":null}]})");

    EXPECT_EQ(json::to_compact_json(sync_ack_body("v", "d", 0)), R"({"deviceId":"d","serverSeq":0,"vaultId":"v"})");

    // Only two members are set; the three lists are expected as empty arrays, not left out.
    SyncSnapshot snapshot;
    snapshot.payload_version = 6;
    snapshot.created_at = "t";
    std::string put = json::to_compact_json(sync_snapshot_put_body("v", "d", snapshot));
    EXPECT_EQ(put, R"({"deviceId":"d","snapshot":{"createdAt":"t","items":[],"payloadVersion":6,"spaceTypes":[],)"
                   R"("spaces":[]},"vaultId":"v"})");

    // Includes a zero byte, so the body must go by the length of the view and not stop as a C
    // string would. The three bytes encode to "/wBB".
    const std::uint8_t raw[] = {0xff, 0x00, 0x41};
    ItemAsset asset = sample_asset();
    // The asset request plus "bytesBase64" has exactly the four members of the upload body, so its
    // compact text serves as the reference for the one written by hand.
    nlohmann::json generic = sync_asset_get_body("v", "d", asset);
    generic["bytesBase64"] = encode_base64(raw);
    EXPECT_EQ(sync_asset_put_body_text("v", "d", asset, raw), json::to_compact_json(generic));
    // Also fixes the start of the text, so that the comparison above could not pass with both
    // sides in some other key order.
    EXPECT_TRUE(sync_asset_put_body_text("v", "d", asset, raw).starts_with(R"({"asset":{"captureMode":"paste")"));
}

TEST(SyncAssetGetReply, BytesOnlyFromACanonicalString) {
    // With `fails` false, a nullopt means a successful read that found no bytes; with `fails`
    // true, `bytes` is not looked at.
    struct Case {
        const char* reply;
        std::optional<std::string> bytes;  // nullopt: no bytes
        bool fails = false;
    };
    // "QUJD" is "ABC" and "QQ==" is "A". The refused strings lack padding, contain a space, use
    // the URL-safe letters, or leave stray bits: in "QR==" the R is 17, binary 010001, and the
    // last four of those bits belong to no byte and must be zero.
    const Case cases[] = {
        {"{}", std::nullopt},
        {R"({"bytesBase64":null})", std::nullopt},
        {R"({"bytesBase64":5})", std::nullopt},
        {R"(["QUJD"])", std::nullopt},
        {R"({"bytesBase64":""})", ""},
        {R"({"bytesBase64":"QUJD"})", "ABC"},
        {R"({"bytesBase64":"QQ=="})", "A"},
        {R"({"bytesBase64":"QQ"})", std::nullopt, true},
        {R"({"bytesBase64":"QU JD"})", std::nullopt, true},
        {R"({"bytesBase64":"-_-_"})", std::nullopt, true},
        {R"({"bytesBase64":"QR=="})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto read = read_sync_asset_get_reply(nlohmann::json::parse(c.reply));
        if (c.fails) {
            ASSERT_FALSE(read);
            // message() is the context added by the reply reader, and the decoder's own error has
            // to remain beneath it as the cause.
            EXPECT_EQ(read.error().message(), "decode sync asset response");
            EXPECT_TRUE(read.error().has_cause());
            continue;
        }
        ASSERT_TRUE(read) << read.error().joined();
        // Fatal, because the comparison below dereferences the inner optional whenever bytes are
        // expected.
        ASSERT_EQ(read->has_value(), c.bytes.has_value());
        if (c.bytes) {
            EXPECT_EQ(std::string((*read)->begin(), (*read)->end()), *c.bytes);
        }
    }
}

TEST(SyncSnapshotGetReply, NoSnapshotOnlyWithoutTheMember) {
    // An object without the member and a reply that is no object both succeed with an empty
    // optional.
    EXPECT_FALSE(read_sync_snapshot_get_reply(nlohmann::json::parse("{}"))->has_value());
    EXPECT_FALSE(read_sync_snapshot_get_reply(nlohmann::json::parse("[1]"))->has_value());
    EXPECT_TRUE(read_sync_snapshot_get_reply(nlohmann::json::parse(R"({"snapshot":)" + kSnapshot + "}"))->has_value());
    // The member is present in all three, as null, as an object without createdAt and as a string,
    // so each has to be an error and not pass for a missing snapshot.
    for (const char* bad : {R"({"snapshot":null})", R"({"snapshot":{"payloadVersion":6,"spaces":[],"items":[]}})",
                            R"({"snapshot":"x"})"}) {
        auto read = read_sync_snapshot_get_reply(nlohmann::json::parse(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error().message(), "decode snapshot");
    }
}

}  // namespace
}  // namespace marlinde::sync
