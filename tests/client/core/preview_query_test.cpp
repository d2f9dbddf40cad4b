/*
 * Fetches previews from a fake server and checks the request bytes and the outcome. Each script
 * from previewServer first reads the four request fields, then runs the answer of the test, and
 * the connection ends with the script. A connection that gives no complete picture must end as
 * kNoImage, one that cannot be made as kUnreachable.
 */
#include "client/core/preview_query.h"

#include <gtest/gtest.h>

#include "tests/client/fake_scan_server.h"

namespace norvane::testing {
namespace {

using client::PreviewOutcome;

// Reads the preview request as the server does, then runs `answer`.
FakeScanServer::Script previewServer(std::function<void(ServedConnection&)> answer) {
    // The answer is captured by value because the script runs after previewServer has returned.
    return [answer](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        wire.readLine();
        wire.readInteger();
        wire.readLine();
        wire.readInteger();
        answer(connection);
    };
}

TEST(PreviewQueryTest, SendsTheRequestWithTheEndCodeAheadAndReceivesThePicture) {
    FakeScanServer server(previewServer([](ServedConnection& c) {
        c.wire().writeInteger(100);
        c.sendFile("BM picture bytes");
    }));
    client::JobControl control;
    const PreviewOutcome outcome = client::fetchPreview(server.entry(), "test:1", control);
    EXPECT_EQ(outcome.kind, PreviewOutcome::kImage);
    EXPECT_EQ(outcome.resolution, 100);
    EXPECT_EQ(std::string(outcome.image.begin(), outcome.image.end()), "BM picture bytes");
    ASSERT_TRUE(server.waitForConnections(1));
    // The closing 999 is the fourth field, which the script reads before it answers; a client that
    // held it back until the picture came would leave both sides waiting.
    EXPECT_EQ(server.connections().at(0),
              wireLine("Norvane Pro") + wireInteger(24) + wireLine("test:1") + wireInteger(999));
}

TEST(PreviewQueryTest, OutcomesWithoutAPicture) {
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        PreviewOutcome::Kind kind;
    };
    const Case cases[] = {
        // The scanner did not open: the server logs it, reads the end code and closes.
        {"closed without a word", previewServer([](ServedConnection&) {}),
         PreviewOutcome::kNoImage},
        // The scan failed after the resolution went out.
        {"resolution only", previewServer([](ServedConnection& c) { c.wire().writeInteger(100); }),
         PreviewOutcome::kNoImage},
        {"no file", previewServer([](ServedConnection& c) {
             c.wire().writeInteger(100);
             c.wire().writeInteger(-1);
         }),
         PreviewOutcome::kNoImage},
        {"a length beyond any preview", previewServer([](ServedConnection& c) {
             c.wire().writeInteger(100);
             // One byte above the limit is announced and no data follows, so the length alone has
             // to settle the outcome.
             c.wire().writeInteger(static_cast<std::int32_t>(client::kMaxPreviewBytes + 1));
         }),
         PreviewOutcome::kNoImage},
        {"cut in the middle of the picture", previewServer([](ServedConnection& c) {
             c.wire().writeInteger(100);
             c.wire().writeInteger(1000);
             // Two of the 1000 announced bytes arrive; the check for an empty image shows that
             // such a part is not handed on.
             c.wire().writeRawText("BM");
         }),
         PreviewOutcome::kNoImage},
    };
    for (const Case& c : cases) {
        FakeScanServer server(c.script);
        client::JobControl control;
        const PreviewOutcome outcome = client::fetchPreview(server.entry(), "test:0", control);
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        EXPECT_TRUE(outcome.image.empty()) << c.what;
    }

    std::string nobody;
    {
        // The inner scope ends this server, which leaves an entry where nobody listens.
        FakeScanServer gone(previewServer([](ServedConnection&) {}));
        nobody = gone.entry();
    }
    client::JobControl control;
    EXPECT_EQ(client::fetchPreview(nobody, "test:0", control).kind, PreviewOutcome::kUnreachable);
}

}  // namespace
}  // namespace norvane::testing
