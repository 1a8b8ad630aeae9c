// The host app's call view surface and the audio device entity.
#include "palvero/calls/CallView.hpp"
#include "palvero/calls/AudioDevice.hpp"

namespace palvero {

CallView::~CallView() = default;
void CallView::removeFromSuperview() {}

AudioDevice::~AudioDevice() = default;

}  // namespace palvero
