#pragma once
// Layers, animations and transactions.
//
// A layer tree belongs to one thread: its changes, transactions and
// animations happen there, on that thread's run loop and clock. Every change
// joins the thread's current transaction; without an explicit one it joins an
// implicit transaction that is committed at the end of the loop's turn (or by
// Transaction::flush()). A commit makes the changes visible to the renderer
// (which reads committed state under a lock, on any thread) and, while a
// test has the transaction log on, appends one record to it: per change the
// layer, the key, the old and new value and the duration of the implicit
// animation it started, if any; and the animations added and removed by key.
//
// A standalone layer animates a change of an animatable property implicitly,
// over the transaction's duration (0.25 s unless set), unless the transaction
// disables actions or its duration is not above 0. A layer that backs a view
// never animates implicitly.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/text.hpp"

namespace velmora::ui {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// A property or animation value, as the log and animations carry it.
using Value = std::variant<std::monostate, bool, double, Point, Size, Rect, Color, Path, std::vector<double>,
                           std::vector<Color>, std::string>;
std::string describe(const Value& value);

enum class TimingFunction { defaultTiming, linear, easeIn, easeOut, easeInEaseOut };
enum class FillMode { removed, forwards, backwards, both };

class Animation {
 public:
  virtual ~Animation() = default;
  std::string keyPath;
  double duration = 0;   // 0: the transaction's duration when added (0.25 s by default)
  double beginTime = 0;  // in the layer's time; 0: when added
  TimingFunction timingFunction = TimingFunction::defaultTiming;
  double repeatCount = 0;  // infinity: forever
  bool autoreverses = false;
  bool removedOnCompletion = true;
  FillMode fillMode = FillMode::removed;
  // Set when the animation is added to a layer.
  double addedAt = 0;
  bool implicit = false;

  static constexpr double forever = std::numeric_limits<double>::infinity();
  // When the animation ends in the layer's time; infinity when it repeats forever.
  double endTime() const;
  virtual std::string kind() const = 0;
};

class BasicAnimation final : public Animation {
 public:
  explicit BasicAnimation(std::string path = {}) { keyPath = std::move(path); }
  Value fromValue, toValue, byValue;
  std::string kind() const override { return "basic"; }
};

class KeyframeAnimation final : public Animation {
 public:
  explicit KeyframeAnimation(std::string path = {}) { keyPath = std::move(path); }
  std::vector<Value> values;
  std::vector<double> keyTimes;
  std::string kind() const override { return "keyframe"; }
};

using AnimationRef = std::shared_ptr<Animation>;

// One entry of the transaction log.
struct LayerChange {
  std::string layer;  // the layer's name, or "#<id>"
  std::string key;
  Value from, to;
  std::optional<double> implicitDuration;  // none: no implicit animation
};

struct AnimationEvent {
  std::string layer;
  std::string key;
  bool added = true;  // false: removed
  AnimationRef animation;  // the added animation (null for a removal)
};

struct TransactionRecord {
  bool implicit = false;  // the loop turn's implicit transaction
  std::vector<LayerChange> changes;
  std::vector<AnimationEvent> animations;

  // The change of `key` on `layer`, the last one when there are several.
  const LayerChange* find(std::string_view layer, std::string_view key) const;
};

// The process's transaction log, for tests. It keeps nothing until a test
// starts it with clear(): a running program would otherwise keep every change
// of every layer. While on, it keeps the latest 4096 records. Thread-safe.
class TransactionLog {
 public:
  static std::vector<TransactionRecord> records();
  // Empties the log and keeps every commit from now on, until stop().
  static void clear();
  // Keeps nothing more, and lets the kept records go.
  static void stop();
  static bool isRecording();
  // Every change of `key` on `layer` since the last clear, in order.
  static std::vector<LayerChange> changesOf(std::string_view layer, std::string_view key);
};

class Transaction {
 public:
  static void begin();
  // Commits the innermost explicit transaction; the outermost one's commit
  // makes the changes visible and logs them.
  static void commit();
  // Commits this thread's implicit transaction now, when no explicit one is open.
  static void flush();
  static void setDisableActions(bool disable);
  static bool disableActions();
  static void setAnimationDuration(double seconds);
  static double animationDuration();
  static void setAnimationTimingFunction(TimingFunction timing);
  static TimingFunction animationTimingFunction();
  // Called on this thread's loop once every animation added inside this
  // transaction (implicit ones too) has ended; on the next turn when none was.
  static void setCompletionBlock(std::function<void()> completion);
  // Explicit transactions open on this thread.
  static int depth();
};

// begin() … commit() for a scope, optionally with actions disabled.
class ScopedTransaction {
 public:
  explicit ScopedTransaction(bool disableActions = false, std::optional<double> duration = std::nullopt);
  ~ScopedTransaction() { Transaction::commit(); }
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;
};

enum class LayerKind { plain, shape, text, gradient };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class TextAlignment { natural, left, center, right, justified };
enum class TruncationMode { none, start, middle, end };

// Everything a layer shows; a layer keeps its model copy and the copy of its
// last commit.
struct LayerState {
  Rect frame;
  // The point of the bounds (in unit coordinates) that sits at `position`;
  // the frame follows from the two.
  Point anchorPoint{0.5, 0.5};
  // The autoresizing flags by which the frame follows the superlayer's size.
  unsigned autoresizingMask = 0;
  bool opaque = false;  // recorded, not drawn
  bool geometryFlipped = false;
  double contentsScale = 1;
  double zPosition = 0;
  std::optional<Color> backgroundColor;
  double borderWidth = 0;
  std::optional<Color> borderColor = Color::black();
  double cornerRadius = 0;
  unsigned maskedCorners = corner::all;
  bool masksToBounds = false;
  double opacity = 1;
  bool hidden = false;
  std::optional<Color> shadowColor = Color::black();
  double shadowOpacity = 0;
  double shadowRadius = 3;
  Size shadowOffset{0, -3};
  double backgroundBlurRadius = 0;  // recorded, not drawn
  std::shared_ptr<Image> contents;
  std::optional<Color> contentsTint;  // template contents are drawn in this colour
  std::vector<LayerRef> sublayers;
  LayerRef mask;
  // shape layers
  Path path;
  std::optional<Color> fillColor = Color::black();
  std::optional<Color> strokeColor;
  double lineWidth = 1;
  LineCap lineCap = LineCap::butt;
  LineJoin lineJoin = LineJoin::miter;
  double strokeStart = 0, strokeEnd = 1;
  // text layers
  std::string string;
  Font font = Font::system(36);
  std::optional<Color> foregroundColor = Color::whiteColor();
  TextAlignment alignment = TextAlignment::natural;
  TruncationMode truncation = TruncationMode::none;
  bool wrapped = false;
  // gradient layers
  std::vector<Color> colors;
  std::vector<double> locations;
  Point startPoint{0.5, 0}, endPoint{0.5, 1};
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static LayerRef make();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  LayerKind kind() const { return kind_; }
  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // The name, or "#<id>" when it has none: how logs name the layer.
  std::string label() const;
  bool backsView() const { return backsView_; }

  // ---- geometry ----
  Rect frame() const { return m_.frame; }
  void setFrame(Rect frame);
  Rect bounds() const { return {0, 0, m_.frame.width, m_.frame.height}; }
  void setBounds(Rect bounds);  // keeps the position
  // Where the anchor point lies in the superlayer.
  Point position() const {
    return {m_.frame.x + m_.anchorPoint.x * m_.frame.width, m_.frame.y + m_.anchorPoint.y * m_.frame.height};
  }
  void setPosition(Point p);
  Point anchorPoint() const { return m_.anchorPoint; }
  // Keeps the position, so the frame moves.
  void setAnchorPoint(Point anchor);
  // When the superlayer's size changes, its change is shared out among the
  // flexible parts (the autoresizing flags) of this layer's frame.
  unsigned autoresizingMask() const { return m_.autoresizingMask; }
  void setAutoresizingMask(unsigned mask);
  bool isOpaque() const { return m_.opaque; }
  void setOpaque(bool opaque);
  bool geometryFlipped() const { return m_.geometryFlipped; }
  void setGeometryFlipped(bool on);
  double contentsScale() const { return m_.contentsScale; }
  void setContentsScale(double scale);
  double zPosition() const { return m_.zPosition; }
  void setZPosition(double z);

  // ---- looks ----
  const std::optional<Color>& backgroundColor() const { return m_.backgroundColor; }
  void setBackgroundColor(std::optional<Color> color);
  double borderWidth() const { return m_.borderWidth; }
  void setBorderWidth(double width);
  const std::optional<Color>& borderColor() const { return m_.borderColor; }
  void setBorderColor(std::optional<Color> color);
  double cornerRadius() const { return m_.cornerRadius; }
  void setCornerRadius(double radius);
  unsigned maskedCorners() const { return m_.maskedCorners; }
  void setMaskedCorners(unsigned mask);
  bool masksToBounds() const { return m_.masksToBounds; }
  void setMasksToBounds(bool on);
  double opacity() const { return m_.opacity; }
  void setOpacity(double opacity);
  bool isHidden() const { return m_.hidden; }
  void setHidden(bool hidden);
  const std::optional<Color>& shadowColor() const { return m_.shadowColor; }
  void setShadowColor(std::optional<Color> color);
  double shadowOpacity() const { return m_.shadowOpacity; }
  void setShadowOpacity(double opacity);
  double shadowRadius() const { return m_.shadowRadius; }
  void setShadowRadius(double radius);
  Size shadowOffset() const { return m_.shadowOffset; }
  void setShadowOffset(Size offset);
  double backgroundBlurRadius() const { return m_.backgroundBlurRadius; }
  void setBackgroundBlurRadius(double radius);
  const std::shared_ptr<Image>& contents() const { return m_.contents; }
  void setContents(std::shared_ptr<Image> image);
  const std::optional<Color>& contentsTint() const { return m_.contentsTint; }
  void setContentsTint(std::optional<Color> color);

  // ---- tree ----
  Layer* superlayer() const { return superlayer_; }
  const std::vector<LayerRef>& sublayers() const { return m_.sublayers; }
  void addSublayer(const LayerRef& layer);
  void insertSublayer(const LayerRef& layer, size_t index);
  void removeFromSuperlayer();
  const LayerRef& mask() const { return m_.mask; }
  void setMask(LayerRef mask);

  // ---- animations ----
  // Adds (replacing the one under the same key); an empty key gets a unique one.
  void addAnimation(const AnimationRef& animation, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  // The object that was added under the key, or null.
  AnimationRef animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;

  // The state of the last commit, for the renderer: call with committedLock() held (recursive: drawing code may commit).
  const LayerState& committed() const { return c_; }
  const LayerState& model() const { return m_; }
  static std::recursive_mutex& committedLock();

 protected:
  explicit Layer(LayerKind kind);
  template <class T>
  void change(T LayerState::*field, T value, const char* key, bool animatable);

 private:
  friend class View;
  friend struct TransactionStack;
  void commitState();
  void attachTo(Layer* parent);
  void resizeWithSuperlayer(Size oldSize, Size newSize);

  LayerKind kind_;
  uint64_t id_;
  std::string name_;
  bool backsView_ = false;
  Layer* superlayer_ = nullptr;
  bool queued_ = false;  // in this thread's transaction, waiting for its commit
  LayerState m_, c_;
  std::vector<std::pair<std::string, AnimationRef>> animations_;
};

class ShapeLayer final : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> make();
  const Path& path() const { return model().path; }
  void setPath(Path path);
  const std::optional<Color>& fillColor() const { return model().fillColor; }
  void setFillColor(std::optional<Color> color);
  const std::optional<Color>& strokeColor() const { return model().strokeColor; }
  void setStrokeColor(std::optional<Color> color);
  double lineWidth() const { return model().lineWidth; }
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setStrokeStart(double v);
  void setStrokeEnd(double v);

 private:
  ShapeLayer() : Layer(LayerKind::shape) {}
};

class TextLayer final : public Layer {
 public:
  static std::shared_ptr<TextLayer> make();
  const std::string& string() const { return model().string; }
  void setString(std::string text);
  // A string with one font and colour over its whole range.
  void setAttributedString(std::string text, Font font, Color color);
  const Font& font() const { return model().font; }
  void setFont(Font font);
  double fontSize() const { return model().font.pointSize; }
  void setFontSize(double size);
  const std::optional<Color>& foregroundColor() const { return model().foregroundColor; }
  void setForegroundColor(std::optional<Color> color);
  void setAlignmentMode(TextAlignment alignment);
  void setTruncationMode(TruncationMode mode);
  void setWrapped(bool wrapped);
  // The measured size of the string.
  Size preferredFrameSize() const;

 private:
  TextLayer() : Layer(LayerKind::text) {}
};

class GradientLayer final : public Layer {
 public:
  static std::shared_ptr<GradientLayer> make();
  const std::vector<Color>& colors() const { return model().colors; }
  void setColors(std::vector<Color> colors);
  const std::vector<double>& locations() const { return model().locations; }
  void setLocations(std::vector<double> locations);
  void setStartPoint(Point p);
  void setEndPoint(Point p);

 private:
  GradientLayer() : Layer(LayerKind::gradient) {}
};

// Seconds of the layer clock: the monotonic time of this thread's run loop.
double currentMediaTime();

}  // namespace velmora::ui
