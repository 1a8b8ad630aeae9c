// The multipart upload of a media message: the media file, the body layout and its escaping, the
// streamed body of a large file, and the whole send through libcurl against the test service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "palvero/model/MediaMessage.hpp"
#include "rest/DataUploader.hpp"
#include "rest/EndpointFixture.hpp"

namespace palvero::detail {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;
using T = PalveroTypes;

// Covers a media upload from the file on disk to the bytes that the test service receives. The
// first tests use the uploader directly: they compare the multipart body with literal text, read
// media URLs in several forms, and drain a streamed body. The UploadTest cases then send whole
// messages through ApiConnection and rebuild the expected body with the same createBody, boundary
// and message fields. TempFolder removes its files when it is destroyed, so it has to outlive the
// requests that read them.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "palvero-upload-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, which is why it
        // gets a writable string and not a constant.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code reports file-system errors without throwing, which
        // matters inside a destructor.
        fs::remove_all(path_, ignored);
    }
    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path file = path_ / name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Drains the source in chunks of the given size. A read that gives no value is a failure and
// yields the marker text in place of the bytes so far, while a read of zero bytes is the regular
// end.
std::string readSource(platform::HttpBodySource& source, std::size_t chunk) {
    std::string out;
    std::string buffer(chunk, '\0');
    while (true) {
        auto got = source.read(buffer.data(), buffer.size());
        if (!got) return "<failed>";
        if (*got == 0) return out;
        out.append(buffer.data(), *got);
    }
}

// Bytes that are not all the same, so that a misplaced chunk shows.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Values run from 0 to 250: index 1 gives 7, and index 36 gives 252 % 251 = 1. The i / 4096
    // term shifts the sequence by one more at every 4096 bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    return bytes;
}

TEST(DataUploaderTest, BodyLayoutWithOneProcessWideBoundary) {
    const std::string& boundary = DataUploader::boundary();
    EXPECT_TRUE(std::regex_match(
        boundary, std::regex("Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << boundary;
    // The address is compared as well as the text: both calls must return the one held object,
    // because the body and the Content-Type header of a request have to name the same boundary.
    EXPECT_EQ(&DataUploader::boundary(), &boundary);
    EXPECT_EQ(DataUploader::boundary(), boundary);

    const Json fields{{"receiver", "u2"}, {"type", "image"}};
    // The short boundary B is passed in so that the whole body can be written out. Parts open with
    // --B, and the final --B-- closes the body.
    EXPECT_EQ(DataUploader::createBody(fields, "file", "a.png", "PNG", "B"),
              "--B\r\nContent-Disposition: form-data; name=\"receiver\"\r\n\r\nu2\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nimage\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
              "Content-Type: image/jpg\r\n\r\nPNG\r\n--B--\r\n");
    // One value that is not a text: no form fields at all; an empty file: nothing between the lines.
    EXPECT_EQ(DataUploader::createBody(Json{{"receiver", "u2"}, {"n", 1}}, "file", "e", "", "B"),
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e\"\r\n"
              "Content-Type: image/jpg\r\n\r\n\r\n--B--\r\n");
}

TEST(DataUploaderTest, QuotesAndLineBreaksInNamesCannotEndTheQuotesOrAddLines) {
    // A quote becomes %22, and CR and LF become %0D and %0A, in the field name and the file name
    // alike. Semicolons, colons and spaces stay as they are.
    const std::string body = DataUploader::createBody(Json{{"a\"; name=\"x\r\nX-Injected: 1", "v"}}, "file",
                                                      "evil\".jpg\r\nContent-Type: text/html", "D", "B");
    EXPECT_EQ(
        body,
        "--B\r\nContent-Disposition: form-data; name=\"a%22; name=%22x%0D%0AX-Injected: 1\"\r\n\r\nv\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"evil%22.jpg%0D%0AContent-Type: text/html\"\r\n"
        "Content-Type: image/jpg\r\n\r\nD\r\n--B--\r\n");
}

TEST(DataUploaderTest, TheMediaFileAndItsName) {
    TempFolder folder;
    const fs::path file = folder.write("my photo.jpg", "JPEG");
    fs::create_directory(folder.path() / "dir");
    // For a text that cannot be read as a URL, this sentence is both the error code and the
    // description, unlike the other failures, which carry ERROR_INVALID_MEDIA_MESSAGE.
    const std::string notAccessible = "File Path is not accessible. Please give the correct file path.";
    struct Case {
        std::string url;
        std::optional<std::string> errorCode;
        std::string fileName;
    } cases[] = {
        {file.string(), std::nullopt, "my photo.jpg"},
        {"file://" + platform::percentEncode(file.string(), "/"), std::nullopt, "my photo.jpg"},
        {"file://localhost" + platform::percentEncode(file.string(), "/"), std::nullopt, "my photo.jpg"},
        {"file://" + (folder.path() / "missing.jpg").string(), "ERROR_INVALID_MEDIA_MESSAGE", "missing.jpg"},
        {(folder.path() / "dir").string(), "ERROR_INVALID_MEDIA_MESSAGE", "dir"},
        {"https://cdn.example.com/a.jpg?x=1", "ERROR_INVALID_MEDIA_MESSAGE", "a.jpg"},
        {"file://elsewhere/tmp/a.jpg", "ERROR_INVALID_MEDIA_MESSAGE", "a.jpg"},
        {"relative.jpg", "ERROR_INVALID_MEDIA_MESSAGE", "relative.jpg"},
        {"not a url.jpg", notAccessible, "not a url.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = readMediaFile(c.url);
        if (c.errorCode) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->errorCode(), *c.errorCode);
            EXPECT_FALSE(result.value);
        } else {
            ASSERT_TRUE(result.value) << result.error->errorDescription();
            EXPECT_EQ(result.value->readAll(), "JPEG");
        }
        // The name comes from the text alone, so it is found even where the file cannot be read. A
        // query is left out: a.jpg?x=1 gives a.jpg.
        EXPECT_EQ(mediaFileName(c.url), c.fileName);
    }
    auto bad = ApiConnection::readMediaFile("not a url.jpg");
    EXPECT_EQ(bad.error->errorDescription(), notAccessible);
    EXPECT_EQ(readMediaFile("/nope").error->errorDescription(),
              "Invalid Media Message.Please provide a valid File object or Attachment details.");
}

TEST(DataUploaderTest, ALargeFileIsStreamedAndASmallOneHeldOnce) {
    TempFolder folder;
    const std::string small = patternBytes(1000);
    // Lies 12345 bytes above the limit for holding a file in memory, so the body has to be
    // streamed.
    const std::string large = patternBytes(DataUploader::kInMemoryLimit + 12345);
    const Json fields{{"receiver", "u2"}};
    const HeaderMap headers{{"appId", "abc"}, {"authToken", std::nullopt}};
    const std::string& b = DataUploader::boundary();

    auto smallRequest = DataUploader::upload("https://h.palvero.chat/v3.0/messages", headers, fields, "s.bin",
                                             readMediaFile(folder.write("s.bin", small).string()).value);
    ASSERT_TRUE(smallRequest.value);
    EXPECT_EQ(smallRequest.value->body, DataUploader::createBody(fields, "file", "s.bin", small, b));
    EXPECT_FALSE(smallRequest.value->bodySource);
    EXPECT_EQ(smallRequest.value->header("Content-Type"), "multipart/form-data; boundary=" + b);
    EXPECT_EQ(smallRequest.value->header("appId"), "abc");
    EXPECT_FALSE(smallRequest.value->header("authToken"));
    EXPECT_FALSE(smallRequest.value->header("Accept"));
    EXPECT_EQ(smallRequest.value->method, "POST");
    EXPECT_EQ(smallRequest.value->timeoutMs, 60'000);

    const fs::path largeFile = folder.write("l.bin", large);
    auto largeRequest = DataUploader::upload("https://h.palvero.chat/v3.0/messages", headers, fields, "l.bin",
                                             readMediaFile(largeFile.string()).value);
    ASSERT_TRUE(largeRequest.value);
    EXPECT_FALSE(largeRequest.value->body);
    auto& source = *largeRequest.value->bodySource;
    const std::string expected = DataUploader::createBody(fields, "file", "l.bin", large, b);
    // The size announced up front covers the field parts and the closing boundary too, not just
    // the file.
    EXPECT_EQ(source.size(), expected.size());
    // An odd chunk size that lines up neither with the parts nor with the 65536-byte reads after
    // the rewind, so the result must not depend on how the body is cut.
    EXPECT_EQ(readSource(source, 7777), expected);
    ASSERT_TRUE(source.rewind());
    EXPECT_EQ(readSource(source, 1 << 16), expected) << "a resend reads the same bytes";

    // A file that shrinks after the check cannot give the announced length: the read fails.
    ASSERT_TRUE(source.rewind());
    // The length was fixed when the source was made, so a shorter file has to show as a failed
    // read and not as an early end, which would leave the body short of its announced size.
    fs::resize_file(largeFile, 10);
    EXPECT_EQ(readSource(source, 1 << 16), "<failed>");

    auto badUrl = DataUploader::upload("https:///no-host", headers, fields, "x",
                                       readMediaFile(folder.write("x", "x").string()).value);
    EXPECT_FALSE(badUrl.value);
    ASSERT_TRUE(badUrl.error);
}

class UploadTest : public EndpointFixture {
  protected:
    void SetUp() override {
        EndpointFixture::SetUp();
        // Answers a POST whatever its host and path, since the empty route fields match them all.
        // The tests check host and path on the recorded request instead.
        service->route("POST", "", "", ScriptedResponse::json(200, Json{{"data", {{"id", 5}}}}));
    }
    // A parent id of 0, the default, means that the message is not a reply.
    std::shared_ptr<MediaMessage> media(const fs::path& file, std::int64_t parent = 0) {
        auto m = std::make_shared<MediaMessage>("u2", "file://" + platform::percentEncode(file.string(), "/"),
                                                T::MessageType::image, T::ReceiverType::user);
        m->setParentMessageId(parent);
        return m;
    }
    TempFolder folder;
};

TEST_F(UploadTest, SmallAndLargeFilesArriveWhole) {
    struct Case {
        const char* name;
        std::size_t size;
        std::int64_t parent;
        std::string path;
    } cases[] = {
        {"small", 2000, 0, "/v3.0/messages"},
        {"thread reply", 10, 77, "/v3.0/messages/77/thread"},
        {"nine MiB", 9 * 1024 * 1024 + 3, 0, "/v3.0/messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = patternBytes(c.size);
        auto message = media(folder.write("pic 1.png", bytes), c.parent);
        // Taken before each send because the service's count runs on over the cases. Exactly one
        // more request must arrive, so a body sent twice would show.
        const std::size_t before = service->requestCount();
        Outcome out = run([&](auto done) {
            c.parent ? ApiConnection::sendThreadMessage(*message, done)
                     : ApiConnection::sendMessage(*message, done);
        });
        ASSERT_FALSE(out.error) << out.error->errorDescription();
        EXPECT_EQ(out.data, R"({"data":{"id":5}})");
        ASSERT_EQ(service->requestCount(), before + 1);
        const auto got = lastRequest();
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.host, kApiClientHost);
        EXPECT_EQ(got.path, c.path);
        const std::string expected = DataUploader::createBody(message->requestBody(), "file", "pic 1.png",
                                                              bytes, DataUploader::boundary());
        EXPECT_EQ(got.body.size(), expected.size());
        // Compared through a bool so that a mismatch does not print both bodies, which run to 9
        // MiB here.
        EXPECT_TRUE(got.body == expected) << "the body differs";
        EXPECT_EQ(got.header("Content-Length"), std::to_string(expected.size()));
        EXPECT_EQ(got.header("Content-Type"), "multipart/form-data; boundary=" + DataUploader::boundary());
        // libcurl can add an Expect field to a large upload on its own, so its absence needs a
        // check.
        EXPECT_FALSE(got.header("Expect"));
        EXPECT_FALSE(got.header("Accept"));
        for (auto [name, value] : {std::pair{"appId", "abc"}, std::pair{"authToken", "secret-token"},
                                   std::pair{"resource", "res-1"}, std::pair{"sdk", "ios@3.0.2"},
                                   std::pair{"chatApiVersion", "v3.0"}}) {
            EXPECT_EQ(got.header(name), value) << name;
        }
    }
}

TEST_F(UploadTest, TheGatesRunLoginThenTheFileThenReachability) {
    const fs::path file = folder.write("a.jpg", "JPEG");
    auto noUrl = std::make_shared<MediaMessage>("u2", "", T::MessageType::image, T::ReceiverType::user);
    auto missing = media(folder.path() / "missing.jpg");
    auto good = media(file);
    // The network is off through all four cases: a login or file error then proves that its check
    // comes before the reachability check, and only the last case gets as far as the network
    // error.
    reachable->setReachable(false);
    struct Case {
        const char* name;
        std::shared_ptr<MediaMessage> message;
        bool loggedIn;
        PalveroException error;
    } cases[] = {
        {"not logged in", good, false,
         PalveroException("ERROR_USER_NOT_LOGGED_IN", "Please log in to Palvero before calling this method")},
        {"empty url before the network test", noUrl, true,
         PalveroException("ERROR_FILE_URL_EMPTY", "Media Message URL is set as nil or blank.")},
        {"unreadable file before the network test", missing, true,
         PalveroException("ERROR_INVALID_MEDIA_MESSAGE",
                          "Invalid Media Message.Please provide a valid File object or Attachment details.")},
        {"offline", good, true,
         PalveroException("ERROR_INTERNET_UNAVAILABLE", "No Internet Connection. Please try again later.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the user id is removed for the case that is not logged in. The token stays stored,
        // so a token alone does not pass the login gate.
        setStored({c.loggedIn ? std::optional<std::string>("u1") : std::nullopt, "abc", "secret-token",
                   std::nullopt});
        Outcome out = run([&](auto done) { ApiConnection::sendMessage(*c.message, done); });
        EXPECT_EQ(out.error, c.error);
        // A refusal by a gate calls back before the send returns, unlike the URL failure below,
        // which arrives on the event loop.
        EXPECT_TRUE(out.beforeReturn);
    }
    EXPECT_EQ(service->requestCount(), 0u);

    // No client host: the upload URL cannot be formed; the failure still comes, once, from the loop.
    reachable->setReachable(true);
    facadeState().update([](FacadeValues& v) { v.apiClientHost = ""; });
    Outcome out = run([&](auto done) { ApiConnection::sendMessage(*good, done); });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_TRUE(out.onLoop);
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(UploadTest, EditingAMediaMessageSendsItsBodyAsJson) {
    auto message = media(folder.write("a.jpg", "JPEG"));
    message->setId(31);
    // The route from SetUp answers just POST, and an edit is sent as a PUT.
    service->route("PUT", "", "", ScriptedResponse::json(200, Json::object()));
    Outcome out = run([&](auto done) { ApiConnection::editMessage(*message, done); });
    ASSERT_FALSE(out.error);
    const auto got = lastRequest();
    EXPECT_EQ(got.path, "/v3.0/messages/31");
    EXPECT_EQ(Json::parse(got.body), message->requestBody());
    EXPECT_EQ(got.header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace palvero::detail

namespace palvero::detail {
namespace {

// A body that gives out after some bytes, as a file cut short during its upload would.
class FailingBody final : public platform::HttpBodySource {
  public:
    // Announces 4 MiB although read stops after 1 MiB, so the promised length is never reached.
    std::uint64_t size() const override { return 4u << 20; }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
        // No value means failure; returning 0 here would mean a regular end of the body.
        if (sent_ >= (1u << 20)) return std::nullopt;
        // Caps the last piece so that exactly 1 MiB is handed out: with a capacity of 65536 that
        // takes 16 reads, and the 17th fails.
        const std::size_t n = std::min<std::size_t>(capacity, (1u << 20) - sent_);
        std::fill(buffer, buffer + n, 'x');
        sent_ += n;
        return n;
    }
    bool rewind() override {
        sent_ = 0;
        return true;
    }

  private:
    std::size_t sent_ = 0;
};

TEST_F(UploadTest, ABodyThatCannotBeReadOnFailsTheRequestOnce) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = "https://" + kApiClientHost + "/v3.0/messages";
    request.setHeader("Content-Type", "multipart/form-data; boundary=B");
    request.bodySource = std::make_shared<FailingBody>();
    // Hands the request straight to performRequest, without a media message or its file checks, so
    // that the source fails while the transport is reading it.
    Outcome out = run([&](RestCompletion done) { ApiConnection::performRequest(request, done); });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_FALSE(out.data);
    EXPECT_TRUE(out.onLoop);
}

}  // namespace
}  // namespace palvero::detail
