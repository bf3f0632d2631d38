#include "platform/media_asset.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/media_libav.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace velmora::platform {
namespace {

constexpr int kIoBufferSize = 32768;

struct MemoryReader {
  std::span<const uint8_t> bytes;
  int64_t position = 0;
};

int readMemory(void* opaque, uint8_t* buf, int size) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const int64_t left = static_cast<int64_t>(reader->bytes.size()) - reader->position;
  if (left <= 0 || size <= 0) return AVERROR_EOF;
  const int n = static_cast<int>(std::min<int64_t>(left, size));
  std::memcpy(buf, reader->bytes.data() + reader->position, static_cast<size_t>(n));
  reader->position += n;
  return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const auto size = static_cast<int64_t>(reader->bytes.size());
  if (whence & AVSEEK_SIZE) return size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = reader->position; break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > size)
    return AVERROR(EINVAL);
  reader->position = target;
  return target;
}

// A buffer holds one stream: playlists and references inside it open nothing.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// An opened container with its stream information read.
class Demuxer {
 public:
  static Result<std::unique_ptr<Demuxer>> open(const MediaSource& source) {
    silenceLibav();
    auto d = std::unique_ptr<Demuxer>(new Demuxer);
    d->ctx_ = avformat_alloc_context();
    if (!d->ctx_) return fail(avErrorText(AVERROR(ENOMEM)));
    AVDictionary* options = nullptr;
    std::string url;
    if (source.inMemory) {
      d->reader_.bytes = source.bytes;
      auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
      if (!buffer) return fail(avErrorText(AVERROR(ENOMEM)));
      d->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &d->reader_, readMemory, nullptr,
                                  seekMemory);
      if (!d->io_) {
        av_free(buffer);
        return fail(avErrorText(AVERROR(ENOMEM)));
      }
      d->ctx_->pb = d->io_;
      d->ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
      d->ctx_->io_open = refuseNestedOpen;
    } else {
      // The argument is a file path: "http:…" or "concat:…" must not pick a protocol.
      url = "file:" + source.path.string();
      av_dict_set(&options, "protocol_whitelist", "file", 0);
    }
    int rc = avformat_open_input(&d->ctx_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) return fail(avErrorText(rc));  // the context is freed and null by now
    rc = avformat_find_stream_info(d->ctx_, nullptr);
    if (rc < 0) return fail(avErrorText(rc));
    return d;
  }

  ~Demuxer() {
    avformat_close_input(&ctx_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  AVFormatContext* get() const { return ctx_; }

 private:
  Demuxer() = default;
  AVFormatContext* ctx_ = nullptr;
  AVIOContext* io_ = nullptr;
  MemoryReader reader_;
};

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Clockwise quarter turns that show the stream upright, from its display matrix.
int quarterTurns(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  int32_t m[9];
  std::memcpy(m, matrix, sizeof m);
  const double counterClockwise = av_display_rotation_get(m);
  if (!std::isfinite(counterClockwise)) return 0;
  const long turns = std::lround(-counterClockwise / 90.0) % 4;
  return static_cast<int>(turns < 0 ? turns + 4 : turns);
}

RgbImage rotateClockwise(const RgbImage& src, int turns) {
  if (turns == 0) return src;
  RgbImage dst;
  dst.width = turns == 2 ? src.width : src.height;
  dst.height = turns == 2 ? src.height : src.width;
  dst.pixels.resize(src.pixels.size());
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      int dx = 0, dy = 0;
      if (turns == 1) dx = src.height - 1 - y, dy = x;
      else if (turns == 2) dx = src.width - 1 - x, dy = src.height - 1 - y;
      else dx = y, dy = src.width - 1 - x;
      std::memcpy(&dst.pixels[(static_cast<size_t>(dy) * dst.width + dx) * 3],
                  &src.pixels[(static_cast<size_t>(y) * src.width + x) * 3], 3);
    }
  }
  return dst;
}

// Decoders may leave the colour details open; limited-range BT.601 is their default.
void applyColourDetails(SwsContext* sws, const AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return;
  int *inverse = nullptr, *table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness,
                               &contrast, &saturation) < 0)
    return;
  int space = SWS_CS_DEFAULT;
  if (frame->colorspace == AVCOL_SPC_BT709) space = SWS_CS_ITU709;
  else if (frame->colorspace == AVCOL_SPC_BT2020_NCL || frame->colorspace == AVCOL_SPC_BT2020_CL)
    space = SWS_CS_BT2020;
  if (frame->color_range == AVCOL_RANGE_JPEG) srcRange = 1;
  sws_setColorspaceDetails(sws, sws_getCoefficients(space), srcRange, table, dstRange, brightness,
                           contrast, saturation);
}

Result<RgbImage> toRgb(const AVFrame* frame, const AVStream* stream, const ImageRequest& request) {
  const int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0) return fail(avErrorText(AVERROR_INVALIDDATA));
  AVRational sar = frame->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = stream->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  const double shownWidth = static_cast<double>(w) * sar.num / sar.den;
  const int turns = request.appliesPreferredTrackTransform ? quarterTurns(stream) : 0;
  const bool sideways = turns % 2 == 1;
  const PixelSize upright = fitWithin(sideways ? h : shownWidth, sideways ? shownWidth : h,
                                      request.maximumSize);
  const PixelSize scaled = sideways ? PixelSize{upright.height, upright.width} : upright;

  std::unique_ptr<SwsContext, SwsFree> sws(
      sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), scaled.width, scaled.height,
                     AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  if (!sws) return fail(avErrorText(AVERROR(EINVAL)));
  applyColourDetails(sws.get(), frame);

  RgbImage image;
  image.width = scaled.width;
  image.height = scaled.height;
  image.pixels.resize(static_cast<size_t>(scaled.width) * scaled.height * 3);
  uint8_t* dst[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {scaled.width * 3, 0, 0, 0};
  const int rows = sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
  if (rows != scaled.height) return fail(avErrorText(rows < 0 ? rows : AVERROR(EINVAL)));
  return rotateClockwise(image, turns);
}

}  // namespace

MediaSource MediaSource::file(std::filesystem::path path) {
  MediaSource s;
  s.path = std::move(path);
  return s;
}

MediaSource MediaSource::memory(std::span<const uint8_t> bytes) {
  MediaSource s;
  s.bytes = bytes;
  s.inMemory = true;
  return s;
}

Result<double> loadDuration(const MediaSource& source) {
  auto demuxer = Demuxer::open(source);
  if (!demuxer) return std::unexpected(demuxer.error());
  const int64_t duration = (*demuxer)->get()->duration;
  if (duration == AV_NOPTS_VALUE) return std::nan("");
  return static_cast<double>(duration) / AV_TIME_BASE;
}

Result<int> loadPlayableVideoTrackCount(const MediaSource& source) {
  auto demuxer = Demuxer::open(source);
  if (!demuxer) return std::unexpected(demuxer.error());
  const AVFormatContext* fmt = (*demuxer)->get();
  int count = 0;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0 &&
        !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) && avcodec_find_decoder(par->codec_id))
      ++count;
  }
  return count;
}

Result<RgbImage> copyImage(const MediaSource& source, const ImageRequest& request) {
  auto demuxer = Demuxer::open(source);
  if (!demuxer) return std::unexpected(demuxer.error());
  AVFormatContext* fmt = (*demuxer)->get();

  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) return fail(avErrorText(index));
  AVStream* stream = fmt->streams[index];
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;

  std::unique_ptr<AVCodecContext, CodecContextFree> decoder(avcodec_alloc_context3(codec));
  if (!decoder) return fail(avErrorText(AVERROR(ENOMEM)));
  int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (rc >= 0) rc = avcodec_open2(decoder.get(), codec, nullptr);
  if (rc < 0) return fail(avErrorText(rc));

  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  int64_t target = start;
  if (request.at.value > 0 && request.at.timescale > 0) {
    target += av_rescale_q(request.at.value, AVRational{1, request.at.timescale}, stream->time_base);
    rc = av_seek_frame(fmt, index, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return fail(avErrorText(rc));
  }

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc()), chosen(av_frame_alloc());
  if (!packet || !frame || !chosen) return fail(avErrorText(AVERROR(ENOMEM)));
  bool haveChosen = false, done = false;
  int lastError = 0;

  // Keeps the latest frame not after the target; the first one past it ends the search.
  auto consider = [&](AVFrame* f) {
    const int64_t pts = f->best_effort_timestamp;
    const bool pastTarget = pts == AV_NOPTS_VALUE || pts > target;
    if (!pastTarget || !haveChosen) {
      av_frame_unref(chosen.get());
      av_frame_move_ref(chosen.get(), f);
      haveChosen = true;
    } else {
      av_frame_unref(f);
    }
    if (pastTarget) done = true;
  };
  auto drain = [&] {
    while (!done) {
      rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) {
        lastError = rc;
        return;
      }
      consider(frame.get());
    }
  };

  while (!done) {
    rc = av_read_frame(fmt, packet.get());
    if (rc < 0) {
      if (rc != AVERROR_EOF) lastError = rc;
      break;
    }
    if (packet->stream_index == index) {
      rc = avcodec_send_packet(decoder.get(), packet.get());
      if (rc < 0) lastError = rc;
    }
    av_packet_unref(packet.get());
    drain();
  }
  if (!done) {
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
  }
  if (!haveChosen) return fail(avErrorText(lastError < 0 ? lastError : AVERROR_INVALIDDATA));
  return toRgb(chosen.get(), stream, request);
}

PixelSize fitWithin(double naturalWidth, double naturalHeight, PixelSize box) {
  if (!(naturalWidth > 0) || !(naturalHeight > 0)) return {1, 1};
  double scale = 1.0;
  if (box.width > 0 && box.height > 0)
    scale = std::min({1.0, box.width / naturalWidth, box.height / naturalHeight});
  auto side = [](double v, int limit) {
    const double r = std::round(v);
    if (r < 1) return 1;
    if (limit > 0 && r > limit) return limit;
    return r > 1e6 ? 1000000 : static_cast<int>(r);
  };
  return {side(naturalWidth * scale, box.width), side(naturalHeight * scale, box.height)};
}

}  // namespace velmora::platform
