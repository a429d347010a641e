/*
 * Passes messages, questions and file requests to one process-wide hook, and answers as if
 * cancelled when the hook or the callback needed is not there. Each call takes its own reference
 * to the hook under the mutex and runs it with the mutex released, so a callback may itself send a
 * notice or exchange the hook.
 */
#include "core/notice.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

// Notices may come from any thread; the hook is replaced whole and used through its own copy,
// so a hook being replaced is never called half-changed.
std::mutex gHookMu;
std::shared_ptr<const NoticeHook> gHook;

std::shared_ptr<const NoticeHook> Hook() {
  std::lock_guard lock(gHookMu);
  return gHook;
}

// A std::string must not be built from a null pointer, so null becomes empty text.
std::string Str(const char* s) {
  return s ? s : "";
}

}  // namespace

NoticeHook ExchangeNoticeHook(NoticeHook hook) {
  auto h = std::make_shared<const NoticeHook>(std::move(hook));
  std::lock_guard lock(gHookMu);
  std::shared_ptr<const NoticeHook> old = std::exchange(gHook, std::move(h));
  // Hands back a copy, since another thread may still be calling the shared one.
  return old ? *old : NoticeHook{};
}

void SetNoticeHook(NoticeHook hook) {
  ExchangeNoticeHook(std::move(hook));
}

void NoticeMessage(const char* title, const char* text) {
  auto h = Hook();
  if (h && h->message) h->message(Str(title), Str(text));
}

int NoticeAsk(const char* title, const char* text, const std::array<std::string, 3>& buttons,
              std::string* response, int maxResponse) {
  auto h = Hook();
  std::string answer;
  int button = 0;
  if (h && h->ask) button = h->ask(Str(title), Str(text), buttons, &answer, maxResponse);
  // A negative limit counts as 0; cast to size_t it would become huge and cut nothing.
  if (maxResponse < 0) maxResponse = 0;
  if (answer.size() > static_cast<std::size_t>(maxResponse)) answer.resize(maxResponse);
  if (response) *response = std::move(answer);
  return button;
}

bool NoticeOpenFile(const char* title, const char* folder, const char* pattern, std::string* path) {
  auto h = Hook();
  std::string chosen;
  const bool ok = h && h->openFile && h->openFile(Str(title), Str(folder), Str(pattern), &chosen) &&
                  !chosen.empty();
  if (path) *path = ok ? std::move(chosen) : std::string();
  return ok;
}
