// A message that carries a file, and the service's description of that file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "palvero/Export.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero {

/// The file of a received media message as the service describes it; "" for a text it left out.
class PALVERO_EXPORT Attachment {
  public:
    /// Made by the library's reader only.
    Attachment(std::string name, std::string fileExtension, double size, std::string mimeType,
               std::string url);
    virtual ~Attachment();

    /// The file name.
    std::string fileName() const;
    /// The file extension.
    std::string fileExtension() const;
    /// The file size as the service gives it (0 when unknown).
    double fileSize() const;
    /// The MIME type.
    std::string fileMimeType() const;
    /// The file's URL.
    std::string fileUrl() const;

  private:
    std::optional<std::string> name_;
    std::optional<std::string> fileExtension_;
    std::optional<double> size_;
    std::optional<std::string> mimeType_;
    std::optional<std::string> url_;
};

/// A message that carries an image, video, audio recording or other file, with an optional caption.
class PALVERO_EXPORT MediaMessage : public BaseMessage {
  public:
    /// An empty media message with the three enumerated fields unset (the reader starts from it).
    MediaMessage();
    /// A media message sending the local file at `fileurl` (a URL as text) to `receiverUid`.
    MediaMessage(std::string receiverUid, std::string fileurl, MessageType messageType,
                 ReceiverType receiverType);
    ~MediaMessage() override;

    /// The file URL given to the constructor; the library never reads it.
    const std::optional<std::string>& url() const { return url_; }
    /// Sets url().
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    /// The text sent with the file.
    const std::optional<std::string>& caption() const;
    /// Sets caption().
    void setCaption(std::optional<std::string> caption);
    /// The file as the service describes it (received messages only).
    const std::shared_ptr<Attachment>& attachment() const;
    /// Sets attachment().
    void setAttachment(std::shared_ptr<Attachment> attachment);
    /// URL, as text, of the local file that is uploaded.
    const std::string& filePath() const;
    /// Sets filePath().
    void setFilePath(std::string filePath);

    /// The form fields of the upload (every value a text; the content is a JSON text under "data").
    Json requestBody() const;
    /// Multi-line debug text.
    std::string stringValue() const;

    BaseMessageTypes messgeTypeFromBaseMessage() const override { return BaseMessageTypes::mediaMessage; }

    /// Reads a media message from a service dictionary; none gives an empty MediaMessage. Never throws.
    static Result<std::shared_ptr<BaseMessage>> mediaMessageFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<BaseMessage>> mediaMessageFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    MediaMessage(const MediaMessage&) = default;
    /// Copies the fields (for subclasses).
    MediaMessage& operator=(const MediaMessage&) = default;

  private:
    std::optional<std::string> url_;
    std::shared_ptr<Attachment> attachment_;
    std::optional<std::string> caption_;
    std::string filePath_;
};

}  // namespace palvero
