#pragma once
// Web views of the desktop shell: each has a label, lives in a window and
// keeps a table of host objects (resources) that go when it goes. Here one
// web view per window shows the page; it navigates each time the page's
// document is loaded anew.
//
//   auto view = app.webview("main");
//   auto id = view->resources().lock().add(std::make_shared<MyResource>());
//   auto taken = view->resources().lock().take(id);   // dropped by the caller
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

using ResourceId = uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view resource_name() const = 0;
};

class ResourceTable {
 public:
  // The table while its lock is held. Resources taken out are dropped by the
  // caller after the lock is released.
  class Locked {
   public:
    ResourceId add(std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> get(ResourceId id) const;
    std::shared_ptr<Resource> take(ResourceId id);
    size_t size() const { return table_.entries_.size(); }

   private:
    friend class ResourceTable;
    explicit Locked(ResourceTable& table) : table_(table), lock_(table.m_) {}
    ResourceTable& table_;
    std::unique_lock<std::mutex> lock_;
  };

  Locked lock() { return Locked(*this); }
  // Takes every resource out and drops them once the lock is released.
  void close_all();

 private:
  std::mutex m_;
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
  ResourceId next_ = 1;
};

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  WebView(std::string label, std::string window_label)
      : label_(std::move(label)), window_label_(std::move(window_label)) {}
  const std::string& label() const { return label_; }
  const std::string& window_label() const { return window_label_; }
  ResourceTable& resources() { return resources_; }

 private:
  std::string label_, window_label_;
  ResourceTable resources_;
};

}  // namespace velmora::shell
