#pragma once
// Watches the ALSA sequencer for new subscriptions to a port of this
// process, on a thread of its own: the sequencer announces every new
// connection on its System:Announce port. The few sequencer calls it makes
// lie behind TSequencer: ALSA's in the program, a stand-in in the tests.

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora::midi {

class TSequencer {
 public:
  struct TAddress {
    int Client = -1;
    int Port = -1;
    friend bool operator==(const TAddress&, const TAddress&) = default;
  };
  struct TClient {
    int Id;
    int Pid;  // of the process that made it; 0 for the kernel's clients
    std::string Name;
  };
  struct TPort {
    TAddress Address;
    std::string Name;
  };
  // What an announcement says; only a new subscription matters here.
  struct TEvent {
    enum class TKind { kPortSubscribed, kOther };
    TKind Kind = TKind::kOther;
    TAddress Sender;  // of a subscription: the port that is read from
    TAddress Dest;
  };

  virtual ~TSequencer() = default;
  // A client of this name that takes input, with a port of its own that no
  // one else may connect to. False without a sequencer.
  virtual bool Open(const std::string& clientName) = 0;
  virtual void Close() = 0;
  virtual std::vector<TClient> Clients() = 0;
  virtual std::vector<TPort> Ports(int client) = 0;
  // The client's port receives the sequencer's announcements from now on.
  virtual bool ListenToAnnouncements() = 0;
  // Readable while events wait.
  virtual std::vector<pollfd> Descriptors() = 0;
  // Every event waiting, without blocking.
  virtual std::vector<TEvent> TakeEvents() = 0;
};

// The ALSA sequencer; null where the program was built without ALSA.
std::unique_ptr<TSequencer> AlsaSequencer();

class TAlsaSubscriptions {
 public:
  explicit TAlsaSubscriptions(std::unique_ptr<TSequencer> sequencer = AlsaSequencer());
  ~TAlsaSubscriptions();
  TAlsaSubscriptions(const TAlsaSubscriptions&) = delete;
  TAlsaSubscriptions& operator=(const TAlsaSubscriptions&) = delete;

  // Watches the port called `name` of this process's client called `name`;
  // `subscribed` runs on the watching thread for each new subscriber. False
  // when there is no such port or no sequencer.
  bool Start(const std::string& name, std::function<void()> subscribed);
  void Stop();

 private:
  void Run();

  std::unique_ptr<TSequencer> sequencer_;
  bool started_ = false;
  int wake_ = -1;  // written to end the thread
  TSequencer::TAddress watched_;
  std::function<void()> subscribed_;
  std::thread thread_;
};

}  // namespace velmora::midi
