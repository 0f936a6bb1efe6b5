#pragma once
// A file system that passes every request to the real one, except the ones
// a test tells it to fail: the faults the machine cannot produce at will.

#include <functional>
#include <memory>
#include <optional>

#include "platform/files.h"

namespace qwk::test {

enum class Request { openShared, createEmpty, length, readAt, writeAt, close, openReadOnly, flush };

class FaultyFileSystem final : public platform::FileSystem {
 public:
  // Decides the fate of the n-th request (counting every kind from 1): an
  // empty answer lets it through.
  struct Fault {
    platform::FileFailure failure = platform::FileFailure::other;
    std::optional<std::size_t> shortCount;  // a transfer cut short instead
  };
  using Rule = std::function<std::optional<Fault>(Request, std::size_t n)>;

  explicit FaultyFileSystem(Rule rule = {}) : rule_(std::move(rule)) {}
  void setRule(Rule rule) { rule_ = std::move(rule); }
  std::size_t requests() const { return count_; }

  bool holdCurrentDirectory() override { return real_.holdCurrentDirectory(); }
  std::vector<platform::NameMatches> entriesNamed(std::span<const std::string> names) override {
    return real_.entriesNamed(names);
  }
  platform::OpenResult openShared(const std::string& path) override {
    if (auto fault = next(Request::openShared)) return {-1, fault->failure};
    return real_.openShared(path);
  }
  platform::OpenResult openReadOnly(const std::string& path) override {
    if (auto fault = next(Request::openReadOnly)) return {-1, fault->failure};
    return real_.openReadOnly(path);
  }
  platform::FileError createEmpty(const std::string& path) override {
    if (auto fault = next(Request::createEmpty)) return fault->failure;
    return real_.createEmpty(path);
  }
  platform::FileError removeCreated(const std::string& path) override {
    return real_.removeCreated(path);
  }
  platform::LengthResult length(platform::FileHandle handle) override {
    if (auto fault = next(Request::length)) return {0, fault->failure};
    return real_.length(handle);
  }
  platform::TransferResult readAt(platform::FileHandle handle, std::uint64_t offset,
                                  std::span<std::byte> buffer) override {
    if (auto fault = next(Request::readAt)) {
      if (!fault->shortCount) return {0, fault->failure};
      return real_.readAt(handle, offset, buffer.first(*fault->shortCount));
    }
    return real_.readAt(handle, offset, buffer);
  }
  platform::TransferResult writeAt(platform::FileHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> buffer) override {
    if (auto fault = next(Request::writeAt)) {
      if (!fault->shortCount) return {0, fault->failure};
      return real_.writeAt(handle, offset, buffer.first(*fault->shortCount));
    }
    return real_.writeAt(handle, offset, buffer);
  }
  platform::FileError flush(platform::FileHandle handle) override {
    if (auto fault = next(Request::flush)) return fault->failure;
    return real_.flush(handle);
  }
  platform::FileError close(platform::FileHandle handle) override {
    auto fault = next(Request::close);
    auto result = real_.close(handle);  // the handle is given back regardless
    return fault ? fault->failure : result;
  }
  bool namesSameFile(platform::FileHandle handle, const std::string& path) override {
    return real_.namesSameFile(handle, path);
  }
  platform::BoardGuard guardBoard(platform::FileHandle handle, platform::BoardUse use) override {
    return real_.guardBoard(handle, use);
  }
  // The questions asked in the place of a write or a creation are the real
  // system's; the opening they ask for is openShared's, faults and all.
  platform::CreateAnswer mayCreate(const std::string& path,
                                   std::span<const std::string> before) override {
    platform::CreateAnswer answer = real_.mayCreate(path, before);
    if (roomUncertain) answer.roomUncertain = roomUncertain(before);
    return answer;
  }
  // Tells, in the system's place, whether a full disk may stop a creation
  // that follows those of `before`: a disk with a block or two left.
  std::function<bool(std::span<const std::string> before)> roomUncertain;
  platform::FileError sizeLimitRefusal(std::uint64_t offset, std::size_t size) override {
    return real_.sizeLimitRefusal(offset, size);
  }
  std::optional<platform::FileIdentity> fileIdentity(platform::FileHandle handle) override {
    return real_.fileIdentity(handle);
  }

 private:
  std::optional<Fault> next(Request request) {
    ++count_;
    return rule_ ? rule_(request, count_) : std::nullopt;
  }

  std::unique_ptr<platform::FileSystem> system_ = platform::makeHostFileSystem();
  platform::FileSystem& real_ = *system_;
  Rule rule_;
  std::size_t count_ = 0;
};

// Fails every request of one kind with one failure.
inline FaultyFileSystem::Rule failEvery(Request kind, platform::FileFailure failure) {
  return [=](Request request, std::size_t) -> std::optional<FaultyFileSystem::Fault> {
    if (request != kind) return std::nullopt;
    return FaultyFileSystem::Fault{failure, std::nullopt};
  };
}

// Fails the `nth` request of one kind (counting that kind from 1) with
// `fault`, and lets every other request through.
inline FaultyFileSystem::Rule failNth(Request kind, std::size_t nth, FaultyFileSystem::Fault fault) {
  auto seen = std::make_shared<std::size_t>(0);
  return [=](Request request, std::size_t) -> std::optional<FaultyFileSystem::Fault> {
    if (request != kind || ++*seen != nth) return std::nullopt;
    return fault;
  };
}

}  // namespace qwk::test
