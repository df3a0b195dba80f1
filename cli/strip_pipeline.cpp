#include "strip_pipeline.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tinct::cli {
namespace {

// A strip with how its run went so far.
struct Slot {
  Strip strip;
  enum { Ready, Nil, Failed } state = Ready;
  std::string message;       // Nil: what to say
  std::exception_ptr error;  // Failed
};

// Slots handed from one thread to the next, in order.
class SlotQueue {
 public:
  void Push(Slot *slot) {
    {
      std::lock_guard lock(mutex_);
      slots_.push_back(slot);
    }
    ready_.notify_one();
  }
  // The next slot; null once no more will come: closed and empty, or abandoned.
  Slot *Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !slots_.empty() || closed_ || abandoned_; });
    if (abandoned_ || slots_.empty()) return nullptr;
    Slot *slot = slots_.front();
    slots_.pop_front();
    return slot;
  }
  // No slot comes after those pushed.
  void Close() { Mark(closed_); }
  // The slots not popped yet are dropped too: the run is over.
  void Abandon() { Mark(abandoned_); }

 private:
  void Mark(bool &flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    ready_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Slot *> slots_;
  bool closed_ = false, abandoned_ = false;
};

// The threads that read strips and call the method on them; the writer is
// the thread that made it. Destroyed, it abandons the queues, so that the
// others stop after the step they are in, and waits for them.
class Pipeline {
 public:
  Pipeline(Pass &pass, const StripCall &call) : pass_(pass), call_(call) {
    for (size_t i = 0; i < kStripsInFlight; ++i) {
      slots_.push_back(std::make_unique<Slot>());
      free_.Push(slots_.back().get());
    }
    reader_ = std::thread([this] { Read(); });
    caller_ = std::thread([this] { Call(); });
  }
  ~Pipeline() {
    for (SlotQueue *q : {&free_, &read_, &called_}) q->Abandon();
    reader_.join();
    caller_.join();
  }

  Slot *NextCalled() { return called_.Pop(); }
  // The slot written: its strip may be filled again.
  void Recycle(Slot *slot) {
    slot->strip.result = {};
    free_.Push(slot);
  }

 private:
  void Read() {
    while (Slot *slot = free_.Pop()) {
      try {
        if (!pass_.Next(slot->strip)) break;
      } catch (...) {
        slot->state = Slot::Failed;
        slot->error = std::current_exception();
        read_.Push(slot);
        break;
      }
      read_.Push(slot);
    }
    read_.Close();
  }

  void Call() {
    while (Slot *slot = read_.Pop()) {
      if (slot->state == Slot::Ready) {
        try {
          if (!call_(slot->strip, &slot->message)) slot->state = Slot::Nil;
        } catch (...) {
          slot->state = Slot::Failed;
          slot->error = std::current_exception();
        }
      }
      called_.Push(slot);
      if (slot->state != Slot::Ready) break;
    }
    called_.Close();
  }

  Pass &pass_;
  const StripCall &call_;
  std::vector<std::unique_ptr<Slot>> slots_;
  SlotQueue free_, read_, called_;
  std::thread reader_, caller_;
};

}  // namespace

bool RunInTurn(Pass &pass, const StripCall &call, Console &console) {
  Strip strip;
  std::string message;
  while (pass.Next(strip)) {
    if (!call(strip, &message)) {
      console.error(message);
      return false;
    }
    pass.Write(strip);
    strip.result = {};
  }
  return true;
}

bool RunOverlapped(Pass &pass, const StripCall &call, Console &console) {
  Pipeline pipeline(pass, call);
  while (Slot *slot = pipeline.NextCalled()) {
    if (slot->state == Slot::Failed) std::rethrow_exception(slot->error);
    if (slot->state == Slot::Nil) {
      console.error(slot->message);
      return false;
    }
    pass.Write(slot->strip);
    pipeline.Recycle(slot);
  }
  return true;
}

}  // namespace tinct::cli
