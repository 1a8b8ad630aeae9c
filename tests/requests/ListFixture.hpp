// The list requests against the loopback chat service: real HTTPS through libcurl, the library's
// event loop on its own thread, a stored login, the cache tables in a documents folder of the test's
// own, and the debug lines collected.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cache/DBManager.hpp"
#include "cache/GroupsRepo.hpp"
#include "cache/UsersRepo.hpp"
#include "platform/AsioEventLoop.hpp"
#include "platform/HttpTransport.hpp"
#include "palvero/requests/PageCallbacks.hpp"
#include "rest/EndpointFixture.hpp"
#include "support/ChatLists.hpp"
#include "support/ChatService.hpp"

namespace palvero::requests_test {

using namespace std::chrono_literals;
using detail::Items;

/// What one fetch answered: the page or the error, how often, and whether before the call returned.
template <class E>
struct Answer {
    int successes = 0;
    int errors = 0;
    std::vector<std::shared_ptr<E>> page;
    std::optional<PalveroException> error;
    bool beforeReturn = false;

    int calls() const { return successes + errors; }
    /// The error's code, "" for a page, "none" for an error without one.
    std::string outcome() const {
        if (successes) return "";
        return error ? error->errorCode() : "none";
    }
};

/// Collects the callbacks of one fetch and wakes the test at the first.
template <class E>
class AnswerBox {
  public:
    PageCallback<E> onSuccess() {
        return [self = state_](const std::vector<std::shared_ptr<E>>& page) {
            std::lock_guard lock(self->mutex);
            ++self->answer.successes;
            self->answer.page = page;
            self->answer.beforeReturn = !self->returned;
            self->changed.notify_all();
        };
    }
    PageErrorCallback onError() {
        return [self = state_](const std::optional<PalveroException>& error) {
            std::lock_guard lock(self->mutex);
            ++self->answer.errors;
            self->answer.error = error;
            self->answer.beforeReturn = !self->returned;
            self->changed.notify_all();
        };
    }
    void returned() {
        std::lock_guard lock(state_->mutex);
        state_->returned = true;
    }
    /// Waits for the first `calls` callbacks, at most `limit`.
    Answer<E> wait(int calls = 1, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, limit, [&] { return state_->answer.calls() >= calls; });
        return state_->answer;
    }
    Answer<E> now() {
        std::lock_guard lock(state_->mutex);
        return state_->answer;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Answer<E> answer;
        bool returned = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ListFixture : public detail::RestFixture {
  protected:
    void SetUp() override {
        RestFixture::SetUp();
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvero-lists-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        HostApp::install(
            HostApp().setInfoValue("Palverix", std::string(build::kDebugCode)).setDocumentsFolder(folder_));
        detail::DBManager::shared().close();
        {
            auto session = detail::DBManager::shared().session();
            ASSERT_TRUE(session.openDatabase());
            session.createTable(detail::UsersRepo::createTableQuery());
            session.createTable(detail::GroupsRepo::createTableQuery());
            session.closeDatabase();
        }
        loop = std::make_shared<platform::AsioEventLoop>();
        platform::setEventLoop(loop);
        platform::shutdownHttpTransport();
        platform::setHttpTransport(std::make_shared<platform::CurlHttpTransport>(chat.rest().transportOptions()));
    }

    void TearDown() override {
        platform::shutdownHttpTransport();
        platform::setHttpTransport(nullptr);
        loop->stop();
        platform::setEventLoop(nullptr);
        detail::DBManager::shared().close();
        RestFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    /// Runs one fetch (`call(onSuccess, onError)`) from this thread, waits for its answer, lets the
    /// loop run what it still holds and checks that the fetch answered exactly once.
    template <class E, class Call>
    Answer<E> fetch(Call&& call) {
        AnswerBox<E> box;
        call(box.onSuccess(), box.onError());
        box.returned();
        box.wait();
        drainLoop();
        Answer<E> answer = box.now();
        EXPECT_EQ(answer.calls(), 1) << "answers of one fetch";
        return answer;
    }

    /// Lets the loop run everything queued so far.
    void drainLoop() {
        std::promise<void> drained;
        loop->post([&] { drained.set_value(); });
        drained.get_future().wait_for(20s);
    }

    /// Holds the event loop until the returned function is called, so that replies wait for the test.
    std::function<void()> holdLoop() {
        auto release = std::make_shared<std::promise<void>>();
        std::promise<void> held;
        loop->post([gate = release->get_future().share(), &held] {
            held.set_value();
            gate.wait();
        });
        held.get_future().wait();
        return [release] { release->set_value(); };
    }

    /// Answers the next GET of `path` with `body` (before the served list).
    void enqueuePage(const std::string& path, const Json& body) {
        chat.rest().enqueue("GET", "", "/v3.0" + path, test::ScriptedResponse::json(200, body));
    }

    /// How often `line` was printed so far.
    std::size_t timesPrinted(std::string_view line) {
        const std::string all = output();
        std::size_t n = 0;
        for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++n;
        return n;
    }

    /// The query items of every request the service received on `path` (after the API prefix).
    std::vector<Items> queries(const std::string& path) {
        std::vector<Items> out;
        for (const auto& r : chat.rest().requests())
            if (r.path == "/v3.0" + path) out.push_back(detail::queryItems(r.query));
        return out;
    }
    std::vector<std::string> pagesAsked(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& q : queries(path)) {
            auto it = q.find("page");
            out.push_back(it == q.end() ? "-" : it->second.value_or(""));
        }
        return out;
    }

    std::vector<std::string> cachedUids() { return column("SELECT uid FROM Users ORDER BY uid;"); }
    std::vector<std::string> cachedGuids() { return column("SELECT guid FROM Groups ORDER BY guid;"); }

    test::ChatService chat;
    test::ChatLists lists{chat.rest()};
    std::shared_ptr<platform::AsioEventLoop> loop;

  private:
    std::vector<std::string> column(const char* sql) {
        std::vector<std::string> out;
        auto session = detail::DBManager::shared().session();
        if (!session.openDatabase()) return out;
        auto q = session.query(sql, {});
        while (q && q->step()) out.push_back(q->columnText(0).value_or(""));
        session.closeDatabase();
        return out;
    }

    std::filesystem::path folder_;
};

}  // namespace palvero::requests_test
