// The media file, the multipart body and its request.
#include "rest/DataUploader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {
namespace {

// Turns a file URL or path and a set of form fields into a multipart POST. readMediaFile opens and
// checks the file, and the MediaFile it returns keeps that descriptor for upload to read through.
// For a small file upload joins head, file bytes and tail in one string; for a larger one it hands
// them to an UploadBody, which reads the file piece by piece. The same boundary must stand in the
// Content-Type, the head and the tail, or the receiver cannot split the body.
constexpr std::int64_t kUploadTimeoutMs = 60'000;
constexpr std::string_view kCrLf = "\r\n";

PalveroException notAccessible() {
    const std::string text = "File Path is not accessible. Please give the correct file path.";
    return PalveroException(text, text);
}

PalveroException invalidMedia() {
    return PalveroException(
        "ERROR_INVALID_MEDIA_MESSAGE",
        "Invalid Media Message.Please provide a valid File object or Attachment details.");
}

// Characters that a URL cannot hold unencoded.
bool isUrlCharacter(unsigned char c) {
    // Rejects control characters, space, DEL and every byte of a non-ASCII character. The
    // parameter is unsigned so that those last bytes compare as 0x80 and above, not as negative
    // values.
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

bool hasScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// The local path a file URL or an absolute path names; none when it names no local file.
std::optional<std::string> localPath(std::string_view url) {
    // An absolute path is taken literally: a '%', '?' or '#' in it belongs to the file name.
    if (url.starts_with("/")) return std::string(url);
    constexpr std::string_view kFile = "file://";
    // The scheme matches in any case. The size test keeps std::equal from reading past a shorter
    // `url`.
    if (url.size() < kFile.size() || !std::equal(kFile.begin(), kFile.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        return std::nullopt;
    std::string_view rest = url.substr(kFile.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string_view path = rest.substr(slash);
    // Query and fragment are cut before decoding, so an encoded "%3F" stays in the name:
    // "/a%3Fb.jpg?x=1" gives "/a?b.jpg".
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded = platform::percentDecode(path);
    // open() takes a C string, so a decoded "%00" would cut the path short and name another file.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

// Presents head, file and tail as one run of bytes, with `position_` as the single offset into all
// three. It shares ownership of the file, so the descriptor stays open as long as the body exists.
class UploadBody final : public platform::HttpBodySource {
  public:
    UploadBody(std::string head, std::shared_ptr<MediaFile> file, std::string tail)
        : head_(std::move(head)), file_(std::move(file)), tail_(std::move(tail)) {}

    std::uint64_t size() const override { return head_.size() + file_->size() + tail_.size(); }

    // Fills the buffer across the borders of the three pieces. With a 200-byte head and a capacity
    // of 1000, the first call copies 200 bytes of head and 800 of file and leaves `position_` at
    // 1000. Returns 0 once everything has been given, and none when the file fails, even if part
    // of the buffer was already filled.
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
        std::size_t written = 0;
        while (written < capacity && position_ < size()) {
            const std::uint64_t fileEnd = head_.size() + file_->size();
            if (position_ < head_.size()) {
                written += copyFrom(head_, position_, buffer + written, capacity - written);
            } else if (position_ < fileEnd) {
                const std::uint64_t offset = position_ - head_.size();
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(capacity - written, file_->size() - offset));
                // pread takes its own offset and leaves the descriptor's position alone, so
                // rewind() has only `position_` to reset.
                const ssize_t got = ::pread(file_->fd(), buffer + written, want, static_cast<off_t>(offset));
                if (got < 0 && errno == EINTR) continue;
                // A file that shrank while it was sent cannot give the length already announced.
                if (got <= 0) return std::nullopt;
                written += static_cast<std::size_t>(got);
                position_ += static_cast<std::uint64_t>(got);
            } else {
                written += copyFrom(tail_, position_ - fileEnd, buffer + written, capacity - written);
            }
        }
        return written;
    }

    bool rewind() override {
        position_ = 0;
        return true;
    }

  private:
    // `offset` must lie inside `text`, or the subtraction wraps. read() ensures this by testing
    // `position_` against the piece borders first. Advances `position_` itself, unlike the file
    // branch, which does so by hand.
    std::size_t copyFrom(const std::string& text, std::uint64_t offset, char* out, std::size_t capacity) {
        const std::size_t n = std::min<std::size_t>(capacity, text.size() - static_cast<std::size_t>(offset));
        std::memcpy(out, text.data() + offset, n);
        position_ += n;
        return n;
    }

    std::string head_;
    std::shared_ptr<MediaFile> file_;
    std::string tail_;
    std::uint64_t position_ = 0;
};

}  // namespace

// The object owns the descriptor, which is why it cannot be copied: two owners would close it
// twice.
MediaFile::~MediaFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads exactly the size noted at opening. Bytes appended since are ignored, a file that became
// shorter gives none, and an empty file gives an empty text without a read.
std::optional<std::string> MediaFile::readAll() const {
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

Result<std::shared_ptr<MediaFile>> readMediaFile(const std::string& url) {
    using R = Result<std::shared_ptr<MediaFile>>;
    std::optional<std::string> path = localPath(url);
    if (!path) {
        // A text that parses as a URL but names no local file cannot be read; one that does not
        // parse at all is not a file path.
        const bool parses = !url.empty() && std::all_of(url.begin(), url.end(), [](char c) {
            return isUrlCharacter(static_cast<unsigned char>(c));
        });
        if (!parses) return R::failure(notAccessible());
        debugLog("The media file cannot be read: only local files can be uploaded:", url);
        return R::failure(invalidMedia());
    }
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        debugLog("The media file cannot be read:", std::strerror(errno));
        return R::failure(invalidMedia());
    }
    struct stat info {};
    // Checks the open descriptor rather than the path, so type and size belong to the very file
    // that will be read even if the path is replaced meanwhile. A directory can be opened
    // read-only too, hence the test for a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        debugLog("The media file cannot be read: not a regular file:", *path);
        return R::failure(invalidMedia());
    }
    return R::success(std::make_shared<MediaFile>(fd, static_cast<std::uint64_t>(info.st_size)));
}

std::string mediaFileName(const std::string& url) {
    std::string_view path = url;
    const bool isUrl = hasScheme(path) && !path.starts_with("/");
    if (isUrl) path = path.substr(0, path.find_first_of("?#"));
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return isUrl ? platform::percentDecode(last) : std::string(last);
}

const std::string& DataUploader::boundary() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together, so they all get the same boundary.
    static const std::string made = [] {
        std::string uuid = boost::uuids::to_string(boost::uuids::random_generator()());
        std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return "Boundary-" + uuid;
    }();
    return made;
}

// '%' itself is left as it is, so this is not a reversible encoding: both `a"b` and `a%22b` come
// out as `a%22b`.
std::string DataUploader::quotedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string DataUploader::bodyHead(const Json& parameters, std::string_view name, std::string_view fileName,
                                   std::string_view boundary) {
    std::string head;
    // A single value that is not a text drops all the fields, not just its own. An empty object
    // passes but adds nothing.
    const bool allText = parameters.is_object() && std::all_of(parameters.begin(), parameters.end(),
                                                               [](const Json& v) { return v.is_string(); });
    if (allText) {
        for (const auto& [key, value] : parameters.items()) {
            head += "--" + std::string(boundary) + std::string(kCrLf);
            head += "Content-Disposition: form-data; name=\"" + quotedName(key) + "\"" + std::string(kCrLf) +
                    std::string(kCrLf);
            head += value.get_ref<const std::string&>() + std::string(kCrLf);
        }
    }
    head += "--" + std::string(boundary) + std::string(kCrLf);
    head += "Content-Disposition: form-data; name=\"" + quotedName(name) + "\"; filename=\"" +
            quotedName(fileName) + "\"" + std::string(kCrLf);
    // The second line break makes the empty line that ends the part's header lines; the file's
    // bytes must follow directly.
    head += "Content-Type: image/jpg" + std::string(kCrLf) + std::string(kCrLf);
    return head;
}

std::string DataUploader::bodyTail(std::string_view boundary) {
    // The leading line break belongs to the delimiter, not to the file, and the "--" after the
    // boundary marks the end of the whole body.
    return std::string(kCrLf) + "--" + std::string(boundary) + "--" + std::string(kCrLf);
}

std::string DataUploader::createBody(const Json& parameters, std::string_view name, std::string_view fileName,
                                     std::string_view data, std::string_view boundary) {
    std::string body = bodyHead(parameters, name, fileName, boundary);
    body.append(data);
    body += bodyTail(boundary);
    return body;
}

Result<std::optional<platform::HttpRequest>> DataUploader::upload(const std::string& url,
                                                                  const HeaderMap& headers,
                                                                  const Json& parameters,
                                                                  const std::string& fileName,
                                                                  std::shared_ptr<MediaFile> file) {
    using R = Result<std::optional<platform::HttpRequest>>;
    const std::optional<platform::UrlParts> parts = platform::parseUrl(url);
    if (!parts || parts->scheme != "https" || parts->host.empty())
        return R::failure(exceptionFromError("unsupported URL"));
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = kUploadTimeoutMs;
    for (const auto& [key, value] : headers) {
        if (value) request.setHeader(key, *value);
    }
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary());

    std::string head = bodyHead(parameters, "file", fileName, boundary());
    // The limit is inclusive: 1,048,576 bytes are still read here, one byte more is streamed. Here
    // a read failure is returned before the request exists; a streamed body can only report it
    // from read().
    if (file->size() <= kInMemoryLimit) {
        // The bytes are read straight into the body: the one copy the request needs.
        std::string body = std::move(head);
        std::optional<std::string> bytes = file->readAll();
        if (!bytes) return R::failure(invalidMedia());
        body += *bytes;
        body += bodyTail(boundary());
        request.body = std::move(body);
    } else {
        request.bodySource =
            std::make_shared<UploadBody>(std::move(head), std::move(file), bodyTail(boundary()));
    }
    return R::success(std::move(request));
}

}  // namespace palvero::detail
