#include "platform/ui/layer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>

#include "velmora/run_loop.hpp"

namespace velmora::ui {

namespace {

constexpr double kDefaultDuration = 0.25;
// While on, the log keeps the latest records only.
constexpr size_t kLogLimit = 4096;
// The changed layers a transaction waits to commit are let go of once dead;
// those are swept out whenever the list has doubled.
constexpr size_t kFirstSweep = 64;

std::atomic<uint64_t> gNextLayerId{1};

// Off until a test starts the log: a running program would otherwise keep a
// description of every change of every layer it ever made.
std::atomic<bool> gRecording{false};
std::mutex gLogMutex;
std::deque<TransactionRecord>& logRecords() {
  static std::deque<TransactionRecord> records;
  return records;
}

std::string fmtNumber(double v) { return fmt::format("{:g}", v); }

Value toValue(double v) { return v; }
Value toValue(bool v) { return v; }
Value toValue(unsigned v) { return static_cast<double>(v); }
Value toValue(const Rect& v) { return v; }
Value toValue(const Point& v) { return v; }
Value toValue(const Size& v) { return v; }
Value toValue(const std::optional<Color>& v) { return v ? Value(*v) : Value(); }
Value toValue(const Path& v) { return v; }
Value toValue(const std::vector<Color>& v) { return v; }
Value toValue(const std::vector<double>& v) { return v; }
Value toValue(const std::string& v) { return v; }
Value toValue(const Font& v) { return v.describe(); }
Value toValue(const std::shared_ptr<Image>& v) {
  if (!v) return Value();
  if (v->isSymbol()) return "symbol " + v->symbolName();
  return fmt::format("image {}x{}", v->pixelWidth(), v->pixelHeight());
}
Value toValue(const LayerRef& v) { return v ? Value(v->label()) : Value(); }
Value toValue(const std::vector<LayerRef>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i]->label();
  return out + "]";
}
Value toValue(LineCap v) { return std::string(v == LineCap::butt ? "butt" : v == LineCap::round ? "round" : "square"); }
Value toValue(LineJoin v) {
  return std::string(v == LineJoin::miter ? "miter" : v == LineJoin::round ? "round" : "bevel");
}
Value toValue(TextAlignment v) {
  static const char* names[] = {"natural", "left", "center", "right", "justified"};
  return std::string(names[static_cast<int>(v)]);
}
Value toValue(TruncationMode v) {
  static const char* names[] = {"none", "start", "middle", "end"};
  return std::string(names[static_cast<int>(v)]);
}

}  // namespace

std::string describe(const Value& value) {
  struct V {
    std::string operator()(std::monostate) const { return "nil"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const { return fmtNumber(d); }
    std::string operator()(const Point& p) const { return fmt::format("({:g}, {:g})", p.x, p.y); }
    std::string operator()(const Size& s) const { return fmt::format("{:g}x{:g}", s.width, s.height); }
    std::string operator()(const Rect& r) const {
      return fmt::format("({:g}, {:g}, {:g}, {:g})", r.x, r.y, r.width, r.height);
    }
    std::string operator()(const Color& c) const { return c.describe(); }
    std::string operator()(const Path& p) const { return p.describe(); }
    std::string operator()(const std::vector<double>& v) const {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + fmtNumber(v[i]);
      return out + "]";
    }
    std::string operator()(const std::vector<Color>& v) const {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i].describe();
      return out + "]";
    }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(V{}, value);
}

double Animation::endTime() const {
  double d = duration;
  double repeats = repeatCount > 0 ? repeatCount : 1;
  if (std::isinf(repeats)) return std::numeric_limits<double>::infinity();
  double start = beginTime > 0 ? beginTime : addedAt;
  return start + d * repeats * (autoreverses ? 2 : 1);
}

const LayerChange* TransactionRecord::find(std::string_view layer, std::string_view key) const {
  const LayerChange* found = nullptr;
  for (const auto& c : changes)
    if (c.layer == layer && c.key == key) found = &c;
  return found;
}

std::vector<TransactionRecord> TransactionLog::records() {
  std::lock_guard lock(gLogMutex);
  return {logRecords().begin(), logRecords().end()};
}

void TransactionLog::clear() {
  std::lock_guard lock(gLogMutex);
  logRecords().clear();
  gRecording = true;
}

void TransactionLog::stop() {
  std::lock_guard lock(gLogMutex);
  gRecording = false;
  logRecords().clear();
}

bool TransactionLog::isRecording() { return gRecording; }

std::vector<LayerChange> TransactionLog::changesOf(std::string_view layer, std::string_view key) {
  std::lock_guard lock(gLogMutex);
  std::vector<LayerChange> out;
  for (const auto& r : logRecords())
    for (const auto& c : r.changes)
      if (c.layer == layer && c.key == key) out.push_back(c);
  return out;
}

double currentMediaTime() {
  RunLoop* loop = RunLoop::current_if_any();
  Clock& clock = loop ? loop->clock() : system_clock();
  return std::chrono::duration<double>(clock.monotonic()).count();
}

// ---- transactions ---------------------------------------------------------

struct TransactionStack {
  struct Frame {
    bool implicit = false;
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::function<void()> completion;
    double lastEnd = -std::numeric_limits<double>::infinity();  // of the animations added inside
    bool anyAnimation = false;
  };
  std::vector<Frame> frames;
  TransactionRecord pending;
  // Layers changed since the last commit, each once (Layer::queued_). A
  // layer that dies first is not kept for a commit that may be long in
  // coming (a thread whose loop does not turn).
  std::vector<std::weak_ptr<Layer>> dirty;
  size_t sweepAt = kFirstSweep;
  bool implicitPosted = false;

  Frame& ensure() {
    if (frames.empty()) {
      Frame f;
      f.implicit = true;
      frames.push_back(std::move(f));
      pending.implicit = true;
      if (RunLoop* loop = RunLoop::current_if_any(); loop && !implicitPosted) {
        implicitPosted = true;
        // The end of this loop turn: what the posted jobs before it changed is in.
        loop->post([] { Transaction::flush(); });
      }
    }
    return frames.back();
  }
  bool effectiveDisable() const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->disableActions) return *it->disableActions;
    return false;
  }
  double effectiveDuration() const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->duration) return *it->duration;
    return kDefaultDuration;
  }
  TimingFunction effectiveTiming() const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->timing) return *it->timing;
    return TimingFunction::defaultTiming;
  }
  void noteAnimation(const Animation& a) {
    Frame& f = ensure();
    f.anyAnimation = true;
    f.lastEnd = std::max(f.lastEnd, a.endTime());
  }
  void markDirty(Layer* layer) {
    if (layer->queued_) return;
    layer->queued_ = true;
    dirty.push_back(layer->weak_from_this());
    if (dirty.size() < sweepAt) return;
    std::erase_if(dirty, [](const std::weak_ptr<Layer>& l) { return l.expired(); });
    sweepAt = std::max(kFirstSweep, 2 * dirty.size());
  }
  void scheduleCompletion(Frame& f) {
    if (!f.completion) return;
    RunLoop* loop = RunLoop::current_if_any();
    if (!loop) return f.completion();  // no loop to wait on: at once
    if (!f.anyAnimation) return loop->post(std::move(f.completion));
    if (std::isinf(f.lastEnd)) return;  // an endless animation never completes
    double wait = std::max(0.0, f.lastEnd - currentMediaTime());
    loop->add_timer(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(wait)), Nanos(0),
                    std::move(f.completion));
  }
  void pop() {
    Frame f = std::move(frames.back());
    frames.pop_back();
    if (!frames.empty()) {
      Frame& parent = frames.back();
      parent.anyAnimation |= f.anyAnimation;
      parent.lastEnd = std::max(parent.lastEnd, f.lastEnd);
    }
    if (frames.empty()) {
      {
        std::lock_guard lock(Layer::committedLock());
        for (auto& weak : dirty)
          if (LayerRef layer = weak.lock()) {
            layer->commitState();
            layer->queued_ = false;
          }
      }
      dirty.clear();
      sweepAt = kFirstSweep;
      if (!pending.changes.empty() || !pending.animations.empty()) {
        std::lock_guard lock(gLogMutex);
        if (gRecording) {
          logRecords().push_back(std::move(pending));
          while (logRecords().size() > kLogLimit) logRecords().pop_front();
        }
      }
      pending = {};
    }
    scheduleCompletion(f);
  }
};

namespace {
thread_local TransactionStack tStack;
}

void Transaction::begin() {
  tStack.frames.push_back(TransactionStack::Frame{});
  if (tStack.frames.size() == 1) tStack.pending.implicit = false;
}

void Transaction::commit() {
  auto& s = tStack;
  if (s.frames.empty() || s.frames.back().implicit) return;  // unbalanced: nothing to commit
  s.pop();
}

void Transaction::flush() {
  auto& s = tStack;
  s.implicitPosted = false;
  if (s.frames.size() == 1 && s.frames.back().implicit) s.pop();
}

void Transaction::setDisableActions(bool disable) { tStack.ensure().disableActions = disable; }
bool Transaction::disableActions() { return tStack.effectiveDisable(); }
void Transaction::setAnimationDuration(double seconds) { tStack.ensure().duration = seconds; }
double Transaction::animationDuration() { return tStack.effectiveDuration(); }
void Transaction::setAnimationTimingFunction(TimingFunction timing) { tStack.ensure().timing = timing; }
TimingFunction Transaction::animationTimingFunction() { return tStack.effectiveTiming(); }
void Transaction::setCompletionBlock(std::function<void()> completion) {
  tStack.ensure().completion = std::move(completion);
}
int Transaction::depth() {
  int n = 0;
  for (const auto& f : tStack.frames) n += f.implicit ? 0 : 1;
  return n;
}

ScopedTransaction::ScopedTransaction(bool disableActions, std::optional<double> duration) {
  Transaction::begin();
  if (disableActions) Transaction::setDisableActions(true);
  if (duration) Transaction::setAnimationDuration(*duration);
}

// ---- layers -----------------------------------------------------------------

std::recursive_mutex& Layer::committedLock() {
  static std::recursive_mutex m;
  return m;
}

Layer::Layer(LayerKind kind) : kind_(kind), id_(gNextLayerId++) {}

Layer::~Layer() {
  for (auto& l : m_.sublayers)
    if (l->superlayer_ == this) l->superlayer_ = nullptr;
}

LayerRef Layer::make() { return LayerRef(new Layer(LayerKind::plain)); }
std::shared_ptr<ShapeLayer> ShapeLayer::make() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }
std::shared_ptr<TextLayer> TextLayer::make() { return std::shared_ptr<TextLayer>(new TextLayer()); }
std::shared_ptr<GradientLayer> GradientLayer::make() { return std::shared_ptr<GradientLayer>(new GradientLayer()); }

std::string Layer::label() const { return name_.empty() ? fmt::format("#{}", id_) : name_; }

void Layer::commitState() { c_ = m_; }

template <class T>
void Layer::change(T LayerState::*field, T value, const char* key, bool animatable) {
  if (m_.*field == value) return;
  auto& s = tStack;
  s.ensure();
  const bool animates = animatable && !backsView_ && !s.effectiveDisable() && s.effectiveDuration() > 0;
  const bool logged = gRecording;
  Value from, to;
  if (animates || logged) from = toValue(m_.*field), to = toValue(value);
  m_.*field = std::move(value);
  s.markDirty(this);
  std::optional<double> implicit;
  if (animates) {
    auto a = std::make_shared<BasicAnimation>(key);
    a->fromValue = from;
    a->toValue = to;
    a->duration = s.effectiveDuration();
    a->timingFunction = s.effectiveTiming();
    a->implicit = true;
    a->addedAt = currentMediaTime();
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& p) { return p.first == key; });
    if (it != animations_.end())
      it->second = a;
    else
      animations_.emplace_back(key, a);
    s.noteAnimation(*a);
    implicit = a->duration;
  }
  if (logged) s.pending.changes.push_back({label(), key, std::move(from), std::move(to), implicit});
}

void Layer::setFrame(Rect frame) {
  const Size old = m_.frame.size();
  change(&LayerState::frame, frame, "frame", true);
  if (frame.size() == old) return;
  const std::vector<LayerRef> subs = m_.sublayers;
  for (const LayerRef& sub : subs) sub->resizeWithSuperlayer(old, frame.size());
}

namespace {
// One axis: the superlayer's change in length goes in equal parts to the
// flexible ones among (leading margin, length, trailing margin).
void followAxis(double& origin, double& length, double delta, bool leading, bool sizable, bool trailing) {
  const int parts = int(leading) + int(sizable) + int(trailing);
  if (parts == 0 || delta == 0) return;
  const double share = delta / parts;
  if (leading) origin += share;
  if (sizable) length = std::max(0.0, length + share);
}
}  // namespace

void Layer::resizeWithSuperlayer(Size oldSize, Size newSize) {
  const unsigned mask = m_.autoresizingMask;
  if (mask == 0) return;
  Rect f = m_.frame;
  followAxis(f.x, f.width, newSize.width - oldSize.width, mask & autoresizing::minXMargin,
             mask & autoresizing::widthSizable, mask & autoresizing::maxXMargin);
  followAxis(f.y, f.height, newSize.height - oldSize.height, mask & autoresizing::minYMargin,
             mask & autoresizing::heightSizable, mask & autoresizing::maxYMargin);
  setFrame(f);
}

void Layer::setAutoresizingMask(unsigned mask) {
  change(&LayerState::autoresizingMask, mask, "autoresizingMask", false);
}
void Layer::setBounds(Rect bounds) {
  const Point p = position();
  const Point a = m_.anchorPoint;
  setFrame({p.x - a.x * bounds.width, p.y - a.y * bounds.height, bounds.width, bounds.height});
}
void Layer::setPosition(Point p) {
  const Rect f = m_.frame;
  const Point a = m_.anchorPoint;
  setFrame({p.x - a.x * f.width, p.y - a.y * f.height, f.width, f.height});
}
void Layer::setAnchorPoint(Point anchor) {
  const Point p = position();
  change(&LayerState::anchorPoint, anchor, "anchorPoint", true);
  setPosition(p);
}
void Layer::setOpaque(bool opaque) { change(&LayerState::opaque, opaque, "opaque", false); }
void Layer::setGeometryFlipped(bool on) { change(&LayerState::geometryFlipped, on, "geometryFlipped", false); }
void Layer::setContentsScale(double scale) { change(&LayerState::contentsScale, scale, "contentsScale", false); }
void Layer::setZPosition(double z) { change(&LayerState::zPosition, z, "zPosition", true); }
void Layer::setBackgroundColor(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::backgroundColor, color, "backgroundColor", true);
}
void Layer::setBorderWidth(double width) { change(&LayerState::borderWidth, width, "borderWidth", true); }
void Layer::setBorderColor(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::borderColor, color, "borderColor", true);
}
void Layer::setCornerRadius(double radius) { change(&LayerState::cornerRadius, radius, "cornerRadius", true); }
void Layer::setMaskedCorners(unsigned mask) { change(&LayerState::maskedCorners, mask & corner::all, "maskedCorners", false); }
void Layer::setMasksToBounds(bool on) { change(&LayerState::masksToBounds, on, "masksToBounds", false); }
void Layer::setOpacity(double opacity) {
  change(&LayerState::opacity, std::clamp(opacity, 0.0, 1.0), "opacity", true);
}
void Layer::setHidden(bool hidden) { change(&LayerState::hidden, hidden, "hidden", false); }
void Layer::setShadowColor(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::shadowColor, color, "shadowColor", true);
}
void Layer::setShadowOpacity(double opacity) { change(&LayerState::shadowOpacity, opacity, "shadowOpacity", true); }
void Layer::setShadowRadius(double radius) { change(&LayerState::shadowRadius, radius, "shadowRadius", true); }
void Layer::setShadowOffset(Size offset) { change(&LayerState::shadowOffset, offset, "shadowOffset", true); }
void Layer::setBackgroundBlurRadius(double radius) {
  change(&LayerState::backgroundBlurRadius, radius, "backgroundBlurRadius", false);
}
void Layer::setContents(std::shared_ptr<Image> image) { change(&LayerState::contents, std::move(image), "contents", false); }
void Layer::setContentsTint(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::contentsTint, color, "contentsTint", false);
}

void Layer::attachTo(Layer* parent) { superlayer_ = parent; }

void Layer::addSublayer(const LayerRef& layer) { insertSublayer(layer, m_.sublayers.size()); }

void Layer::insertSublayer(const LayerRef& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  LayerRef keep = layer;  // removing it from its old parent must not free it
  if (layer->superlayer_) layer->removeFromSuperlayer();
  std::vector<LayerRef> subs = m_.sublayers;
  subs.insert(subs.begin() + static_cast<std::ptrdiff_t>(std::min(index, subs.size())), keep);
  change(&LayerState::sublayers, std::move(subs), "sublayers", false);
  keep->attachTo(this);
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  LayerRef self = shared_from_this();
  std::vector<LayerRef> subs = parent->m_.sublayers;
  std::erase(subs, self);
  superlayer_ = nullptr;
  if (parent->m_.mask == self) {
    parent->change(&LayerState::mask, LayerRef(), "mask", false);
    return;
  }
  parent->change(&LayerState::sublayers, std::move(subs), "sublayers", false);
}

void Layer::setMask(LayerRef mask) {
  if (m_.mask == mask) return;
  if (mask && mask->superlayer_) mask->removeFromSuperlayer();
  if (m_.mask) m_.mask->superlayer_ = nullptr;
  if (mask) mask->attachTo(this);
  change(&LayerState::mask, std::move(mask), "mask", false);
}

void Layer::addAnimation(const AnimationRef& animation, const std::string& keyIn) {
  if (!animation) return;
  auto& s = tStack;
  s.ensure();
  std::string key = keyIn.empty() ? fmt::format("animation-{}", gNextLayerId++) : keyIn;
  if (animation->duration <= 0) animation->duration = s.effectiveDuration();
  animation->addedAt = currentMediaTime();
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& p) { return p.first == key; });
  if (it != animations_.end())
    it->second = animation;
  else
    animations_.emplace_back(key, animation);
  s.noteAnimation(*animation);
  if (gRecording) s.pending.animations.push_back({label(), key, true, animation});
  // A finished animation that asked to be removed leaves the layer.
  if (animation->removedOnCompletion && !std::isinf(animation->endTime())) {
    if (RunLoop* loop = RunLoop::current_if_any()) {
      std::weak_ptr<Layer> weak = weak_from_this();
      std::weak_ptr<Animation> weakAnim = animation;
      double wait = std::max(0.0, animation->endTime() - currentMediaTime());
      loop->add_timer(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(wait)), Nanos(0),
                      [weak, weakAnim, key] {
                        auto layer = weak.lock();
                        auto anim = weakAnim.lock();
                        if (!layer || !anim) return;
                        std::erase_if(layer->animations_,
                                      [&](auto& p) { return p.first == key && p.second == anim; });
                      });
    }
  }
}

void Layer::removeAnimation(const std::string& key) {
  auto before = animations_.size();
  std::erase_if(animations_, [&](auto& p) { return p.first == key; });
  if (animations_.size() == before) return;
  tStack.ensure();
  if (gRecording) tStack.pending.animations.push_back({label(), key, false, nullptr});
}

void Layer::removeAllAnimations() {
  auto keys = animationKeys();
  for (const auto& k : keys) removeAnimation(k);
}

AnimationRef Layer::animationForKey(const std::string& key) const {
  for (const auto& [k, a] : animations_)
    if (k == key) return a;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> out;
  for (const auto& [k, a] : animations_) out.push_back(k);
  return out;
}

// ---- shape, text and gradient layers -----------------------------------------

void ShapeLayer::setPath(Path path) { change(&LayerState::path, std::move(path), "path", true); }
void ShapeLayer::setFillColor(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::fillColor, color, "fillColor", true);
}
void ShapeLayer::setStrokeColor(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::strokeColor, color, "strokeColor", true);
}
void ShapeLayer::setLineWidth(double width) { change(&LayerState::lineWidth, width, "lineWidth", true); }
void ShapeLayer::setLineCap(LineCap cap) { change(&LayerState::lineCap, cap, "lineCap", false); }
void ShapeLayer::setLineJoin(LineJoin join) { change(&LayerState::lineJoin, join, "lineJoin", false); }
void ShapeLayer::setStrokeStart(double v) { change(&LayerState::strokeStart, v, "strokeStart", true); }
void ShapeLayer::setStrokeEnd(double v) { change(&LayerState::strokeEnd, v, "strokeEnd", true); }

void TextLayer::setString(std::string text) { change(&LayerState::string, std::move(text), "string", false); }
void TextLayer::setAttributedString(std::string text, Font font, Color color) {
  setString(std::move(text));
  setFont(font);
  setForegroundColor(color);
}
void TextLayer::setFont(Font font) { change(&LayerState::font, font, "font", false); }
void TextLayer::setFontSize(double size) {
  Font f = model().font;
  f.pointSize = size;
  change(&LayerState::font, f, "fontSize", true);
}
void TextLayer::setForegroundColor(std::optional<Color> color) {
  if (color) color = color->resolved(currentDrawingAppearance());
  change(&LayerState::foregroundColor, color, "foregroundColor", true);
}
void TextLayer::setAlignmentMode(TextAlignment alignment) {
  change(&LayerState::alignment, alignment, "alignmentMode", false);
}
void TextLayer::setTruncationMode(TruncationMode mode) {
  change(&LayerState::truncation, mode, "truncationMode", false);
}
void TextLayer::setWrapped(bool wrapped) { change(&LayerState::wrapped, wrapped, "wrapped", false); }
Size TextLayer::preferredFrameSize() const {
  if (model().string.empty()) return {};
  TextMetrics m = textMeasurer()->measure(model().string, model().font);
  return {m.width, m.lineHeight};
}

void GradientLayer::setColors(std::vector<Color> colors) {
  for (auto& c : colors) c = c.resolved(currentDrawingAppearance());
  change(&LayerState::colors, std::move(colors), "colors", true);
}
void GradientLayer::setLocations(std::vector<double> locations) {
  change(&LayerState::locations, std::move(locations), "locations", true);
}
void GradientLayer::setStartPoint(Point p) { change(&LayerState::startPoint, p, "startPoint", true); }
void GradientLayer::setEndPoint(Point p) { change(&LayerState::endPoint, p, "endPoint", true); }

}  // namespace velmora::ui
