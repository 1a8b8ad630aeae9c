// The multipart/form-data upload of a media message's file: reading the file, the body and the
// request. A large file is streamed from disk while it is sent instead of being held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"
#include "platform/HttpTransport.hpp"
#include "rest/EndPoint.hpp"

namespace palvero::detail {

/// A local file opened for an upload: kept open from the check until the request is sent, so that
/// what is sent is the file that was checked.
class MediaFile {
  public:
    MediaFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    int fd() const noexcept { return fd_; }
    std::uint64_t size() const noexcept { return size_; }
    /// The whole file; none when it cannot be read to the end.
    std::optional<std::string> readAll() const;

  private:
    int fd_;
    std::uint64_t size_;
};

/// Opens the file that `url` names: a "file:" URL or an absolute path. The errors are those of a
/// media message whose file cannot be used.
Result<std::shared_ptr<MediaFile>> readMediaFile(const std::string& url);

/// The last path component of a file's URL or path (percent-decoded for a URL).
std::string mediaFileName(const std::string& url);

class DataUploader {
  public:
    /// Files up to this size go into the body in memory; larger ones are streamed while sent.
    static constexpr std::uint64_t kInMemoryLimit = 1024 * 1024;

    /// "Boundary-" and an upper-case UUID, made on first use and kept for the process.
    static const std::string& boundary();

    /// The POST of the upload to `url`: every present default header, the multipart "Content-Type",
    /// the form fields (only when every parameter is a text) and the file part named "file". Fails
    /// when `url` is not an absolute https URL.
    static Result<std::optional<platform::HttpRequest>> upload(const std::string& url,
                                                               const HeaderMap& headers,
                                                               const Json& parameters,
                                                               const std::string& fileName,
                                                               std::shared_ptr<MediaFile> file);

    /// The whole body for file bytes held in memory.
    static std::string createBody(const Json& parameters, std::string_view name, std::string_view fileName,
                                  std::string_view data, std::string_view boundary);

    /// The body before the file's bytes: the form fields and the file part's header lines.
    static std::string bodyHead(const Json& parameters, std::string_view name, std::string_view fileName,
                                std::string_view boundary);
    /// The body after the file's bytes: the end of the file part and the closing line.
    static std::string bodyTail(std::string_view boundary);

    /// A field or file name as it may stand between the quotes of a part header: '"', CR and LF
    /// are written as "%22", "%0D" and "%0A", so a name can neither end the quotes nor add lines.
    static std::string quotedName(std::string_view name);
};

}  // namespace palvero::detail
