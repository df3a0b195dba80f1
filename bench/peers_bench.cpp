// The closest single-threaded OpenCV operation of each method, on the same
// pictures, measured in the same run. Without OpenCV the peers stay blank.
#include "bench.h"

#ifdef TINCT_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace tinct::bench {

#ifdef TINCT_HAVE_OPENCV
namespace {

// A host picture's colour bytes as an OpenCV matrix over the same memory;
// 24-bit colour bytes start one byte into each row.
cv::Mat Wrap(const host::Picture &p) {
  if (p.depth() == 1) return cv::Mat(p.height(), p.rowBytes(), CV_8UC1, p.row(0), p.rowBytes());
  if (p.depth() == 32) return cv::Mat(p.height(), p.width(), CV_8UC4, p.row(0), p.rowBytes());
  return cv::Mat(p.height(), p.width(), CV_8UC3, p.row(0) + 1, p.rowBytes());
}

}  // namespace

void RegisterPeerBenchmarks() {
  cv::setNumThreads(1);
  for (int32_t depth : {32, 24}) {
    const Set &set = Pictures(depth);
    const cv::Mat src = Wrap(set.src), dst = Wrap(set.dst), fill = Wrap(set.fill);
    const std::string d = "/" + std::to_string(depth);
    const size_t picture = Bytes(set.src);
    const cv::Scalar amount = depth == 32 ? cv::Scalar(0, 20, 20, 20) : cv::Scalar(20, 20, 20);

    cv::Mat mask(kSide, kSide, CV_8UC1);
    cv::randu(mask, 0, 3);
    // Peers of a mask that weighs the effect pixel by pixel: the operation
    // into a scratch picture, then mixed with the source by weights from a
    // random 8-bit mask.
    cv::Mat sourceWeight(kSide, kSide, CV_32FC1), effectWeight(kSide, kSide, CV_32FC1);
    cv::randu(sourceWeight, 0.0f, 1.0f);
    effectWeight = 1.0f - sourceWeight;
    cv::Mat scratch = src.clone();
    auto weighed = [=](auto op) {
      return [=]() mutable {
        op(scratch);
        cv::blendLinear(scratch, src, effectWeight, sourceWeight, dst);
      };
    };
    Add("opencv/add" + d, 2 * picture, [=]() mutable { cv::add(src, amount, dst); });
    Add("opencv/add-mask" + d, 2 * picture + mask.total(),
        [=]() mutable { cv::add(src, amount, dst, mask); });

    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
      lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(128 + (i - 128) * 1.4);
    Add("opencv/LUT" + d, 2 * picture, [=]() mutable { cv::LUT(src, lut, dst); });
    Add("opencv/LUT-mask" + d, 3 * picture, weighed([=](cv::Mat &out) { cv::LUT(src, lut, out); }));

    cv::Mat grey(kSide, kSide, CV_8UC1);
    const int toGrey = depth == 32 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY;
    const int fromGrey = depth == 32 ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2BGR;
    Add("opencv/cvtColor" + d, 2 * picture + 2 * grey.total(), [=]() mutable {
      cv::cvtColor(src, grey, toGrey);
      cv::cvtColor(grey, dst, fromGrey);
    });
    Add("opencv/cvtColor-mask" + d, 3 * picture + 2 * grey.total(),
        weighed([=](cv::Mat &out) mutable {
          cv::cvtColor(src, grey, toGrey);
          cv::cvtColor(grey, out, fromGrey);
        }));

    const int channels = depth / 8;
    cv::Mat sepia = cv::Mat::eye(channels, channels, CV_32F);
    const float weights[3][3] = {
        {0.272f, 0.534f, 0.131f}, {0.349f, 0.686f, 0.168f}, {0.393f, 0.769f, 0.189f}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        sepia.at<float>(channels - 3 + r, channels - 3 + c) = weights[r][c];
    Add("opencv/transform" + d, 2 * picture, [=]() mutable { cv::transform(src, dst, sepia); });
    Add("opencv/transform-mask" + d, 3 * picture,
        weighed([=](cv::Mat &out) { cv::transform(src, out, sepia); }));

    Add("opencv/bitwise_not" + d, 2 * picture, [=]() mutable { cv::bitwise_not(src, dst); });
    Add("opencv/bitwise_not-mask" + d, 2 * picture + mask.total(),
        [=]() mutable { cv::bitwise_not(src, dst, mask); });
    Add("opencv/addWeighted" + d, 3 * picture,
        [=]() mutable { cv::addWeighted(src, 0.6, fill, 0.4, 0, dst); });
    Add("opencv/addWeighted-mask" + d, 4 * picture,
        weighed([=](cv::Mat &out) { cv::addWeighted(src, 0.6, fill, 0.4, 0, out); }));
  }
  const Set &bits = Pictures(1);
  const cv::Mat src = Wrap(bits.src), dst = Wrap(bits.dst);
  Add("opencv/bitwise_not/1", 2 * Bytes(bits.src), [=]() mutable { cv::bitwise_not(src, dst); });
}
#else
void RegisterPeerBenchmarks() {}
#endif

}  // namespace tinct::bench
