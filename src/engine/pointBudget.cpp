// The point budget's modes, its adaptation to the frame rate, the camera's stillness, and the
// split among the systems.
#include "engine/pointBudget.h"

#include <algorithm>
#include <cmath>
#include <numeric>

void PointBudget::setAdaptive(double targetFps) {
    mode_ = modeBeforeOff_ = Adaptive;
    targetFps_ = targetFps;
}

void PointBudget::setFixed(size_t budget) {
    mode_ = modeBeforeOff_ = Fixed;
    budget_ = budget;
}

void PointBudget::setOff() { mode_ = modeBeforeOff_ = Off; }

bool PointBudget::toggle() {
    if (mode_ == Off) {
        mode_ = modeBeforeOff_ == Off ? Adaptive : modeBeforeOff_;
        return true;
    }
    modeBeforeOff_ = mode_;
    mode_ = Off;
    return false;
}

bool PointBudget::noteCamera(const float eye[3], const float target[3], double now) {
    const bool bSame =
        bKnowCamera_ && std::equal(eye, eye + 3, eye_) && std::equal(target, target + 3, target_);
    if (!bSame) {
        std::copy(eye, eye + 3, eye_);
        std::copy(target, target + 3, target_);
        stillSince_ = now;
        bKnowCamera_ = true;
    }
    bStill_ = bSame && now - stillSince_ >= kStillMilliseconds;
    return bStill_;
}

bool PointBudget::applies(size_t totalParticles) const {
    if (mode_ == Off || bStill_) return false;
    return totalParticles > budget_;
}

void PointBudget::afterFrame(double milliseconds, size_t totalParticles) {
    if (mode_ != Adaptive || bStill_ || milliseconds <= 0) return;
    // A gentle step towards the rate: frame time grows about linearly with the particles drawn.
    const double ratio = std::clamp(1000.0 / targetFps_ / milliseconds, 0.7, 1.3);
    const size_t most = std::max(kFloor, totalParticles);
    budget_ = std::clamp(size_t(double(std::min(budget_, most)) * ratio), kFloor, most);
}

std::vector<size_t> splitBudget(size_t budget, const std::vector<size_t>& sizes,
                                const std::vector<double>& weights) {
    std::vector<size_t> counts(sizes.size(), 0);
    std::vector<size_t> order;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (weights[i] > 0 && sizes[i] > 0) order.push_back(i);
    // Systems that need the least of a share per weight are filled first.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return double(sizes[a]) / weights[a] < double(sizes[b]) / weights[b];
    });
    double weightLeft = 0;
    for (size_t i : order) weightLeft += weights[i];
    double left = double(budget);
    for (size_t i : order) {
        const double share = left * weights[i] / weightLeft;
        counts[i] = std::min(sizes[i], size_t(share));
        left -= double(counts[i]);
        weightLeft -= weights[i];
    }
    return counts;
}

double screenWeight(const Vector3<float>& centre, float radius, const Vector3<float>& eye,
                    const Vector3<float>& target, double fovDegrees, int width, int height,
                    double orthographicHeight) {
    Vector3<float> forward = target - eye;
    if (forward.length() == 0 || width <= 0 || height <= 0) return 0;
    forward.normalize();
    Vector3<float> right = forward.crossProduct(Vector3<float>(0, 1, 0));
    if (right.length() == 0) right = Vector3<float>(1, 0, 0); // looking straight up or down
    right.normalize();
    const Vector3<float> up = right.crossProduct(forward);
    const Vector3<float> offset = centre - eye;
    const double x = offset.dotProduct(right), y = offset.dotProduct(up);
    const double depth = offset.dotProduct(forward);
    if (orthographicHeight > 0) {
        const double halfY = orthographicHeight / 2, halfX = halfY * width / height;
        if (std::fabs(x) > halfX + radius || std::fabs(y) > halfY + radius) return 0;
        const double pixels = radius / halfY * height / 2;
        return std::min(double(width) * height, M_PI * pixels * pixels);
    }
    const double tanY = std::tan(fovDegrees * M_PI / 360), tanX = tanY * width / height;
    // Outside when wholly behind the eye or beyond a side of the view (a sphere reaches
    // radius / cos of the half angle further than its centre across a side plane).
    if (depth < -radius) return 0;
    if (std::fabs(x) - depth * tanX > radius * std::sqrt(1 + tanX * tanX)) return 0;
    if (std::fabs(y) - depth * tanY > radius * std::sqrt(1 + tanY * tanY)) return 0;
    const double window = double(width) * height;
    if (depth <= radius) return window; // the eye is in it, or about to be
    const double pixels = radius / (depth * tanY) * height / 2;
    return std::min(window, M_PI * pixels * pixels);
}

float spriteScale(size_t count, size_t size) {
    if (count == 0 || count >= size) return 1;
    return float(std::sqrt(double(size) / double(count)));
}
