#include "platform/media_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/media_libav.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace velmora::platform {

struct VideoWriter::State {
  AVFormatContext* out = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int width = 0, height = 0;
  int64_t lastTime = 0, interval = 1;
  bool anyFrame = false, finished = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&encoder);
    if (out) {
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }

  // Moves every packet the encoder has ready into the file.
  Status drain() {
    for (;;) {
      int rc = avcodec_receive_packet(encoder, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return fail(avErrorText(rc));
      if (packet->duration <= 0) packet->duration = interval;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = av_interleaved_write_frame(out, packet);
      if (rc < 0) return fail(avErrorText(rc));
    }
  }
};

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoWriter::VideoWriter(VideoWriter&&) noexcept = default;
VideoWriter& VideoWriter::operator=(VideoWriter&&) noexcept = default;
VideoWriter::~VideoWriter() = default;

Result<VideoWriter> VideoWriter::start(const std::filesystem::path& path,
                                       const VideoWriterSettings& settings) {
  silenceLibav();
  if (settings.width <= 0 || settings.height <= 0 || settings.timescale <= 0 ||
      settings.pixelAspectWidth <= 0 || settings.pixelAspectHeight <= 0)
    return fail(avErrorText(AVERROR(EINVAL)));
  auto s = std::make_unique<State>();
  s->width = settings.width;
  s->height = settings.height;
  int rc = avformat_alloc_output_context2(&s->out, nullptr, settings.container.c_str(),
                                          path.c_str());
  if (rc < 0 || !s->out) return fail(avErrorText(rc < 0 ? rc : AVERROR_MUXER_NOT_FOUND));
  const AVCodec* codec = avcodec_find_encoder_by_name(settings.codec.c_str());
  if (!codec) return fail(avErrorText(AVERROR_ENCODER_NOT_FOUND));
  s->stream = avformat_new_stream(s->out, nullptr);
  s->encoder = avcodec_alloc_context3(codec);
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->stream || !s->encoder || !s->frame || !s->packet) return fail(avErrorText(AVERROR(ENOMEM)));

  AVCodecContext* enc = s->encoder;
  enc->width = settings.width;
  enc->height = settings.height;
  enc->time_base = AVRational{1, settings.timescale};
  enc->sample_aspect_ratio = AVRational{settings.pixelAspectWidth, settings.pixelAspectHeight};
  enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
  if (s->out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = avcodec_open2(enc, codec, nullptr);
  if (rc < 0) return fail(avErrorText(rc));
  rc = avcodec_parameters_from_context(s->stream->codecpar, enc);
  if (rc < 0) return fail(avErrorText(rc));
  s->stream->time_base = enc->time_base;
  s->stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  if (settings.rotationDegrees % 360 != 0) {
    uint8_t* matrix =
        av_stream_new_side_data(s->stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!matrix) return fail(avErrorText(AVERROR(ENOMEM)));
    // The matrix turns counter-clockwise, but this muxer stores it transposed
    // (as the inverse turn), so a clockwise turn is written as its own angle.
    av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), settings.rotationDegrees);
  }

  s->frame->format = enc->pix_fmt;
  s->frame->width = enc->width;
  s->frame->height = enc->height;
  rc = av_frame_get_buffer(s->frame, 0);
  if (rc < 0) return fail(avErrorText(rc));
  s->sws = sws_getContext(enc->width, enc->height, AV_PIX_FMT_BGRA, enc->width, enc->height,
                          enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!s->sws) return fail(avErrorText(AVERROR(EINVAL)));

  const std::string url = "file:" + path.string();
  rc = avio_open(&s->out->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return fail(avErrorText(rc));
  rc = avformat_write_header(s->out, nullptr);
  if (rc < 0) return fail(avErrorText(rc));
  return VideoWriter(std::move(s));
}

Status VideoWriter::appendBgra(const uint8_t* pixels, int stride, int64_t time) {
  State& s = *state_;
  if (s.finished || !pixels || stride < s.width * 4) return fail(avErrorText(AVERROR(EINVAL)));
  int rc = av_frame_make_writable(s.frame);
  if (rc < 0) return fail(avErrorText(rc));
  const uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
  const int srcStride[4] = {stride, 0, 0, 0};
  sws_scale(s.sws, src, srcStride, 0, s.height, s.frame->data, s.frame->linesize);
  if (s.anyFrame && time > s.lastTime) s.interval = time - s.lastTime;
  s.lastTime = time;
  s.anyFrame = true;
  s.frame->pts = time;
  rc = avcodec_send_frame(s.encoder, s.frame);
  if (rc < 0) return fail(avErrorText(rc));
  return s.drain();
}

Status VideoWriter::finish() {
  State& s = *state_;
  if (s.finished) return {};
  s.finished = true;
  int rc = avcodec_send_frame(s.encoder, nullptr);
  if (rc < 0) return fail(avErrorText(rc));
  if (auto drained = s.drain(); !drained) return drained;
  rc = av_write_trailer(s.out);
  if (rc < 0) return fail(avErrorText(rc));
  rc = avio_closep(&s.out->pb);
  if (rc < 0) return fail(avErrorText(rc));
  return {};
}

Status writeColourVideo(const std::filesystem::path& path, int width, int height,
                        std::span<const uint32_t> colours) {
  auto writer = VideoWriter::start(path, {"mp4", "libx264", width, height, 10});
  if (!writer) return std::unexpected(writer.error());
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  for (size_t n = 0; n < colours.size(); ++n) {
    const uint32_t rgb = colours[n];
    for (size_t i = 0; i < bgra.size(); i += 4) {
      bgra[i] = static_cast<uint8_t>(rgb);
      bgra[i + 1] = static_cast<uint8_t>(rgb >> 8);
      bgra[i + 2] = static_cast<uint8_t>(rgb >> 16);
      bgra[i + 3] = 255;
    }
    if (auto appended = writer->appendBgra(bgra.data(), width * 4, static_cast<int64_t>(n)); !appended)
      return appended;
  }
  return writer->finish();
}

Status writeSolidVideo(const std::filesystem::path& path, int width, int height, int frames) {
  const std::vector<uint32_t> grey(static_cast<size_t>(std::max(frames, 0)), 0x808080);
  return writeColourVideo(path, width, height, grey);
}

}  // namespace velmora::platform
