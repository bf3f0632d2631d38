#include "quarn_wm/fake_quarn_wm.hpp"

#include <cstring>

#include <fmt/format.h>

namespace velmora::fakes {

namespace m = velmora::platform::mach;

namespace {

// How often the serving thread looks whether it should stop.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

void send_to(m::port_t reply, const std::string& payload, std::vector<std::uint8_t>& buffer) {
  if (payload.size() > m::kMaxPayload) return;
  m::msg_build(buffer.data(), m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), reply, 0, 0, payload.data(),
               payload.size());
  (void)m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(buffer.data()));
}

}  // namespace

std::string FakeRequest::json() const {
  std::string_view b = body;
  while (!b.empty() && b.back() == '\0') b.remove_suffix(1);
  return std::string(b);
}

std::string nul_terminated(std::string_view json) {
  std::string out(json);
  out.push_back('\0');
  return out;
}

velmora::Result<std::unique_ptr<FakeQuarnWm>> FakeQuarnWm::start(std::string service_name) {
  std::unique_ptr<FakeQuarnWm> wm(new FakeQuarnWm());
  if (auto kr = m::port_allocate(&wm->port_); kr != m::KERN_SUCCESS)
    return velmora::fail(fmt::format("port_allocate failed with {}", kr));
  m::port_set_queue_limit(wm->port_, m::MACH_PORT_QLIMIT_MAX);
  auto bs = m::task_get_bootstrap_port();
  if (!bs) return velmora::fail(bs.error());
  if (auto kr = m::bootstrap_register(*bs, service_name, wm->port_); kr != m::KERN_SUCCESS)
    return velmora::fail(fmt::format("bootstrap_register of {} failed with {}", service_name, kr));
  wm->thread_ = std::thread([w = wm.get()] { w->serve(); });
  return wm;
}

FakeQuarnWm::~FakeQuarnWm() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
  if (port_) m::port_mod_refs(port_, m::PortRight::Receive, -1);
}

void FakeQuarnWm::answer(FakeAnswer a) {
  std::lock_guard lock(mu_);
  script_.push_back(std::move(a));
}

void FakeQuarnWm::answer_all_with(std::function<FakeAnswer(const FakeRequest&)> responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

std::vector<FakeRequest> FakeQuarnWm::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeQuarnWm::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeQuarnWm::serve() {
  std::vector<std::uint8_t> in(m::kReceiveBufferSize), out(m::kMaxMessageSize);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    if (m::msg_receive(port_, in.data(), in.size(), kPollInterval) != m::KERN_SUCCESS) continue;
    FakeRequest request;
    std::memcpy(&request.header, in.data(), m::kHeaderSize);
    request.body.assign(reinterpret_cast<const char*>(in.data() + m::kHeaderSize),
                        request.header.msgh_size - m::kHeaderSize);
    const m::port_t reply = request.header.msgh_remote_port;
    request.had_reply_port = reply != 0;

    FakeAnswer answer = FakeAnswer::of(nul_terminated(kDefaultReply));
    {
      std::lock_guard lock(mu_);
      if (!script_.empty()) {
        answer = std::move(script_.front());
        script_.pop_front();
      } else if (responder_) {
        answer = responder_(request);
      }
      requests_.push_back(request);
    }
    arrived_.notify_all();
    if (reply) {
      if (!answer.no_reply) {
        send_to(reply, answer.reply, out);
        for (const auto& event : answer.events) send_to(reply, event, out);
      }
      m::port_deallocate(reply);
    }
  }
}

}  // namespace velmora::fakes
