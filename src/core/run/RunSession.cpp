/*
 * Numbers runs, keeps the record of the latest one to complete and passes it to the observers. The
 * session owns the observer list through a shared pointer, while a subscription holds a weak one
 * and an id, so a drop after the session is gone finds no list and does nothing.
 */
#include "core/run/RunSession.h"

#include <algorithm>
#include <utility>

#include "core/text/NumberText.h"

struct TRunSession::TSubscription::TList {
  // Ids start at 1 and only grow; 0 is left for a subscription that holds nothing.
  std::uint64_t nextId = 1;
  std::vector<std::pair<std::uint64_t, std::function<void(const TRunRecord&)>>> observers;
};

TRunSession::TRunSession() : m_observers(std::make_shared<TSubscription::TList>()) {}
TRunSession::~TRunSession() = default;

double TRunSession::ReadLambda(const std::string& text) { return StrToFloat(text, FormatSettings); }
double TRunSession::ReadServiceTime(const std::string& text) { return StrToFloat(text, FormatSettings); }
std::int32_t TRunSession::ReadVehicles(const std::string& text) { return StrToInt(text); }

TRunInputs TRunSession::ReadInputs(const TRunInputTexts& texts) {
  TRunInputs inputs;
  inputs.Lambda = ReadLambda(texts.Lambda);
  inputs.MeanServiceMinutes = ReadServiceTime(texts.ServiceTime);
  inputs.Vehicles = ReadVehicles(texts.Vehicles);
  return inputs;
}

std::uint64_t TRunSession::BeginRun() { return ++m_runsStarted; }

void TRunSession::CompleteRun(std::uint64_t run, const TRunRecord& record) {
  // If run 2 begins inside run 1, m_runsStarted is 2: completing 2 is recorded, completing 1
  // afterwards is ignored.
  if (run != m_runsStarted) return;
  m_last = record;
  // A copy: an observer may subscribe or drop a subscription while told.
  const auto observers = m_observers->observers;
  for (const auto& [id, observer] : observers) observer(record);
}

TRunSession::TSubscription TRunSession::Subscribe(std::function<void(const TRunRecord&)> observer) {
  const std::uint64_t id = m_observers->nextId++;
  m_observers->observers.emplace_back(id, std::move(observer));
  return TSubscription(m_observers, id);
}

TRunSession::TSubscription::~TSubscription() { Drop(); }

TRunSession::TSubscription::TSubscription(TSubscription&& other) noexcept
    : m_list(std::move(other.m_list)), m_id(std::exchange(other.m_id, 0)) {}

TRunSession::TSubscription& TRunSession::TSubscription::operator=(TSubscription&& other) noexcept {
  if (this != &other) {
    // The old entry must go first: once m_list and m_id are overwritten, nothing here could find
    // it to erase it.
    Drop();
    m_list = std::move(other.m_list);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

void TRunSession::TSubscription::Drop() {
  if (const std::shared_ptr<TList> list = m_list.lock()) {
    std::erase_if(list->observers, [this](const auto& entry) { return entry.first == m_id; });
  }
  m_list.reset();
  m_id = 0;
}
