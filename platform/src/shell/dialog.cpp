#include <cstdlib>
#include <fstream>

#include "platform/shell_dialog.hpp"
#include "velmora/outside.hpp"

#include "platform/desktop_dialogs.hpp"

namespace velmora::shell {

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

void Dialogs::script(DialogAnswer answer) {
  std::lock_guard lk(m_);
  scripted_.push_back(std::move(answer));
}

Status Dialogs::script_from_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return fail("대화상자 답 파일을 읽을 수 없습니다: " + file.string());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("!error ", 0) == 0)
      script({std::nullopt, line.substr(7)});
    else if (line.empty())
      script({});
    else
      script({line, std::nullopt});
  }
  return {};
}

std::vector<DialogRequest> Dialogs::requests() const {
  std::lock_guard lk(m_);
  return seen_;
}

std::vector<std::string> Dialogs::zenity_args(const DialogRequest& r) {
  std::vector<std::string> args{"zenity", "--file-selection"};
  if (r.kind == DialogKind::open_folder) args.push_back("--directory");
  if (r.kind == DialogKind::save_file) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
    if (!r.default_name.empty()) args.push_back("--filename=" + r.default_name);
  }
  if (!r.title.empty()) args.push_back("--title=" + r.title);
  for (const auto& f : r.filters) {
    std::string spec = "--file-filter=" + f.name + " |";
    for (const auto& ext : f.extensions) spec += " *." + ext;
    args.push_back(spec);
  }
  return args;
}

namespace {

// The simulated desktop's form of a request.
platform::HeldDialogRequest held_request(const DialogRequest& request) {
  platform::HeldDialogRequest held;
  held.kind = request.kind == DialogKind::open_folder ? platform::HeldDialogKind::openFolder
              : request.kind == DialogKind::save_file ? platform::HeldDialogKind::save
                                                      : platform::HeldDialogKind::openFile;
  held.title = request.title;
  for (const DialogFilter& f : request.filters)
    held.allowedTypes.insert(held.allowedTypes.end(), f.extensions.begin(), f.extensions.end());
  held.folder = request.directory;
  held.defaultName = request.default_name;
  return held;
}

}  // namespace

Result<std::optional<std::string>> Dialogs::show_scripted(const DialogRequest& request) {
  std::lock_guard lk(m_);
  seen_.push_back(request);
  if (scripted_.empty()) return std::optional<std::string>();
  DialogAnswer a = std::move(scripted_.front());
  scripted_.pop_front();
  if (a.error) return fail(*a.error);
  return a.path;
}

Result<std::optional<std::string>> Dialogs::show(const DialogRequest& request) {
  {
    std::lock_guard lk(m_);
    seen_.push_back(request);
    if (!scripted_.empty()) {
      DialogAnswer a = std::move(scripted_.front());
      scripted_.pop_front();
      if (a.error) return fail(*a.error);
      return a.path;
    }
  }
  if (display_present()) {
    auto shown = run_zenity(request);
    if (shown || shown.error() != kNoDialogText) return shown;
  }
  // No window system shows it: the simulated desktop holds it for an answer
  // over the control socket, when one serves this process.
  if (!platform::HeldDialogs::shared().answerable()) return fail(kNoDialogText);
  return platform::HeldDialogs::shared().hold(held_request(request));
}

Result<std::optional<std::string>> Dialogs::show_modal(const DialogRequest& request,
                                                       const std::function<void()>& turn) {
  {
    std::lock_guard lk(m_);
    if (!scripted_.empty()) {
      seen_.push_back(request);
      DialogAnswer a = std::move(scripted_.front());
      scripted_.pop_front();
      if (a.error) return fail(*a.error);
      return a.path;
    }
  }
  if (!platform::HeldDialogs::shared().answerable()) return show_scripted(request);
  {
    std::lock_guard lk(m_);
    seen_.push_back(request);
  }
  auto& held = platform::HeldDialogs::shared();
  const uint64_t id = held.show(held_request(request));
  while (true) {
    if (auto answer = held.waitFor(id, std::chrono::milliseconds(0))) return *answer;
    turn();
  }
}

Result<std::optional<std::string>> run_zenity(const DialogRequest& request) {
  auto args = Dialogs::zenity_args(request);
  outside::Options o;
  o.program = {args.front(), {}, outside::environment_path()};
  o.args.assign(args.begin() + 1, args.end());
  auto child = outside::Running::start(std::move(o));
  if (!child) return fail(kNoDialogText);  // zenity is not installed
  auto out = child->wait();
  if (!out) return fail(kDialogFailedText + out.error());
  // zenity: 0 with the path on a line, 1 for a cancel, anything else fails.
  if (out->status.success()) {
    std::string path = out->out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return std::optional<std::string>();
    return std::optional<std::string>(path);
  }
  if (out->status.signal == 0 && out->status.code == 1) return std::optional<std::string>();
  std::string why = out->err;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return fail(kDialogFailedText + (why.empty() ? out->status.describe() : why));
}

}  // namespace velmora::shell
