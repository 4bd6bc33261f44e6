#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run/Run.h"

// The run's three inputs as typed, in UTF-8.
struct TRunInputTexts {
  std::string Lambda;       // vehicles per hour
  std::string ServiceTime;  // mean service time, minutes
  std::string Vehicles;
};

struct TRunInputs {
  double Lambda = 0.0;
  double MeanServiceMinutes = 0.0;
  std::int32_t Vehicles = 0;
};

// What the main window shares with whatever studies its runs: the inputs and
// seed of its last completed run, told to those who subscribe, and the
// reading of a run's inputs with the window's readers and messages. The
// window owns one; nothing here knows a widget.
class TRunSession {
 public:
  TRunSession();
  ~TRunSession();
  TRunSession(const TRunSession&) = delete;
  TRunSession& operator=(const TRunSession&) = delete;

  // The window's readers: the program's decimal separator, and its
  // conversion errors ("'abc' is not a valid floating point value").
  static double ReadLambda(const std::string& text);
  static double ReadServiceTime(const std::string& text);
  static std::int32_t ReadVehicles(const std::string& text);
  // All three, in the order a run reads them; the first bad one throws.
  static TRunInputs ReadInputs(const TRunInputTexts& texts);

  // A run starts: its number. Runs can nest, one inside another's event
  // handling; each reseeds the one random stream.
  std::uint64_t BeginRun();
  // Run `run` has written its last vehicle. It becomes the last completed
  // run, and subscribers hear of it, only if no run started after it: one
  // started meanwhile reseeded the stream, and this one cannot be repeated.
  void CompleteRun(std::uint64_t run, const TRunRecord& record);

  // Empty before the first completed run.
  const std::optional<TRunRecord>& LastCompleted() const { return m_last; }

  // Keeps a subscriber told until it is dropped; safe to drop after the
  // session has gone.
  class TSubscription {
   public:
    TSubscription() = default;
    ~TSubscription();
    TSubscription(TSubscription&& other) noexcept;
    TSubscription& operator=(TSubscription&& other) noexcept;
    TSubscription(const TSubscription&) = delete;
    TSubscription& operator=(const TSubscription&) = delete;

   private:
    friend class TRunSession;
    struct TList;
    TSubscription(std::weak_ptr<TList> list, std::uint64_t id) : m_list(std::move(list)), m_id(id) {}
    void Drop();
    std::weak_ptr<TList> m_list;
    std::uint64_t m_id = 0;
  };

  // `observer` hears of each completed run, on the thread that completes it
  // (the window's), in the order of subscription.
  [[nodiscard]] TSubscription Subscribe(std::function<void(const TRunRecord&)> observer);

 private:
  std::uint64_t m_runsStarted = 0;
  std::optional<TRunRecord> m_last;
  std::shared_ptr<TSubscription::TList> m_observers;
};
