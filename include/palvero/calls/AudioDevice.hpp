// An audio output that a running call view offers (speaker, earpiece, headphones, bluetooth).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "palvero/Export.hpp"
#include "palvero/model/AppEntity.hpp"

namespace palvero {

/// One audio output as the call view reports it: its type text and whether it is the one in use.
class PALVERO_EXPORT AudioDevice : public AppEntity {
  public:
    /// A device without type and selection.
    AudioDevice() = default;
    /// A device of `type` ("SPEAKER", "EARPIECE", "HEADPHONES", "BLUETOOTH", or the view's own text).
    AudioDevice(std::string type, bool selected) : type_(std::move(type)), selected_(selected) {}
    /// Destroys the device.
    ~AudioDevice() override;

    /// The device's type text; empty when it has none.
    std::string mode() const { return type_.value_or(std::string()); }
    /// Sets the type text.
    void setMode(std::string mode) { type_ = std::move(mode); }
    /// True when the call's audio goes to this device; false when not known.
    bool isSelected() const { return selected_.value_or(false); }
    /// Sets whether the call's audio goes to this device.
    void setIsSelected(bool selected) { selected_ = selected; }

  private:
    std::optional<std::string> type_;
    std::optional<bool> selected_;
};

}  // namespace palvero
