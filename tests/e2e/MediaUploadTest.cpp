// A media message with a file larger than 8 MiB, uploaded over real HTTPS to the loopback service.
#include <fstream>

#include "HostApp.hpp"
#include "platform/EventLoop.hpp"

namespace palvero::e2e {
namespace {

TEST(MediaUpload, AFileOfNineMebibytesArrivesWhole) {
    test::ChatService service;
    LibraryProcess library(service.httpsPort(), service.wssPort(), service.caPem(), "upload");
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");

    // The odd 17 bytes make the size, 9437201, no multiple of the 64 KiB block, so the file ends
    // in a partial block.
    constexpr std::size_t kSize = 9 * 1024 * 1024 + 17;
    const auto file =
        std::filesystem::temp_directory_path() / ("palvero-e2e-photo-" + std::to_string(::getpid()) + ".jpg");
    {
        // The enclosing braces close the stream, which flushes the last bytes to disk before the
        // upload reads the file.
        std::ofstream out(file, std::ios::binary);
        std::string block(64 * 1024, '\0');
        // As 31 is odd, the pattern runs through all 256 byte values before it repeats, line ends
        // and zero included; hence the binary mode above.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        // 144 full blocks make 9437184 bytes; the 145th write is cut to the remaining 17.
        for (std::size_t written = 0; written < kSize; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kSize - written)));
    }

    // Shared with both callbacks, since one may still answer after the wait below has given up.
    auto sent = std::make_shared<Outcome<std::string>>();
    auto message = std::make_shared<MediaMessage>("bob", file.string(), Palvero::MessageType::image,
                                                  Palvero::ReceiverType::user);
    Palvero::sendMediaMessage(
        message,
        [sent](const std::shared_ptr<MediaMessage>& m) { sent->set("ok:" + std::to_string(m->id())); },
        [sent](const std::optional<PalveroException>& e) {
            sent->set("error:" + (e ? e->errorCode() : ""));
        });
    const auto outcome = sent->wait(30s);
    // Removed before the assertions, because a failing ASSERT returns from the test at once.
    std::filesystem::remove(file);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->starts_with("ok:")) << *outcome;

    const auto stored = service.sentMessages();
    // Must hold before stored[0] is read; it also shows that the message was not sent twice.
    ASSERT_EQ(stored.size(), 1u);
    const Json& attachment = stored[0]["data"]["attachments"][0];
    EXPECT_EQ(attachment["size"], kSize);
    EXPECT_EQ(stored[0]["type"], "image");
    EXPECT_EQ(stored[0]["receiver"], "bob");
    // The id is stored on the library's loop after onSuccess returns: wait until the loop is past it.
    auto loopPassed = std::make_shared<Outcome<bool>>();
    platform::eventLoop()->post([loopPassed] { loopPassed->set(true); });
    ASSERT_EQ(loopPassed->wait(), true);
    // The service holds the id as text, so it is parsed before the comparison.
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), std::stoll(stored[0]["id"].get<std::string>()));
}

}  // namespace
}  // namespace palvero::e2e
