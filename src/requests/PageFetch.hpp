// One fetch of a paged list request from its start to the one callback that ends it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palvero/PalveroException.hpp"
#include "palvero/requests/PageCallbacks.hpp"
#include "requests/PageReply.hpp"
#include "requests/PagingState.hpp"

namespace palvero::detail {

/// The host's two callbacks of one fetch. Each ending makes the request idle before the callback
/// runs, so that the host may fetch again from inside it, and runs no lock while it does.
template <class E>
class PageFetch {
  public:
    PageFetch(PageCallback<E> onSuccess, PageErrorCallback onError)
        : onSuccess_(std::move(onSuccess)), onError_(std::move(onError)) {}

    /// Answers at once, before any fetch was started (argument errors).
    void refuse(const PalveroException& error) const { error_(error); }
    /// Answers an empty page at once, without asking the service (a list that has ended).
    void answerEmpty(PagingState& state) const {
        state.finish();
        success_({});
    }
    /// Answers an empty page at once for a fetch made while another one runs, leaving that one's
    /// busy mark and position to it.
    void answerEmptyWhileBusy() const { success_({}); }

    /// Ends the fetch with `error`; the position stays.
    void fail(PagingState& state, const std::optional<PalveroException>& error) const {
        state.finish();
        error_(error);
    }
    /// Ends the fetch with `page`, moving the position with `change` in the same step as going idle.
    void deliver(PagingState& state, const std::vector<std::shared_ptr<E>>& page,
                 const std::function<void(PagePosition&)>& change = {}) const {
        state.finish(change);
        success_(page);
    }

    /// The steps every reply starts with. The reply of a session that has ended, and a REST failure,
    /// end the fetch here; otherwise the reply's body is returned for the request's own steps.
    std::optional<std::string> replyBody(PagingState& state, const FetchTicket& ticket,
                                         std::optional<std::string> data,
                                         const std::optional<PalveroException>& error) const {
        if (!PagingState::isCurrentSession(ticket)) {
            fail(state, sessionEndedError());
            return std::nullopt;
        }
        if (!data) {
            fail(state, error);
            return std::nullopt;
        }
        return data;
    }

  private:
    void success_(const std::vector<std::shared_ptr<E>>& page) const {
        if (onSuccess_) onSuccess_(page);
    }
    void error_(const std::optional<PalveroException>& error) const {
        if (onError_) onError_(error);
    }

    PageCallback<E> onSuccess_;
    PageErrorCallback onError_;
};

}  // namespace palvero::detail
