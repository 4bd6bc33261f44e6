#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/replay/Replay.h"
#include "core/run/RunSession.h"

class QLabel;
class QRadioButton;
class QSlider;
class QTableView;
class TAnimationTableModel;
class TAnimationView;
class TButton;
class TEdit;
class TModelGroup;
class TSaveDialog;

// "Animazione": a computed run played back vehicle by vehicle beside its
// table. The run is the main window's last one, repeated from its seed, or
// the station of Analisi's Modello from a seed; either way the vehicles are
// drawn again from the seed around the clock, never held.
//
// Keys: space plays or pauses (on a focused button it presses it), Left and
// Right step one event (on the speed slider they move it; in a field they
// edit). In the table Up and Down go from row to row, each jumping the clock
// to that vehicle's arrival; Left and Right there step events too, since the
// table's columns are few and scroll with the mouse.
class TAnimationWindow : public QWidget {
 public:
  // `model` is Analisi's Modello group, read for a station.
  TAnimationWindow(QWidget* owner, TRunSession& session, TModelGroup* model);
  ~TAnimationWindow() override;

  // Shows the window in front; with «Ultima simulazione» chosen, the main
  // window's newest run prepared (also when a run completes while shown).
  void Open();

  static constexpr double kSlowest = 1.0;  // simulated minutes per second
  static constexpr double kFastest = 10000.0;
  static constexpr int kMostGifFrames = 600;
  static constexpr int kGifFramesPerSecond = 10;
  // The README's anchor F1 opens.
  static constexpr const char* kHelpSection = "analisi-animazione";

  QRadioButton* LastRun_RAD;
  QRadioButton* Station_RAD;
  QLabel* NoRun_LAB;
  TEdit* Seed_TXT;
  TButton* Prepare_BTN;
  QLabel* Source_LAB;
  TAnimationView* View;
  QTableView* Table;
  TButton* Play_BTN;
  TButton* Back_BTN;
  TButton* Forward_BTN;
  QSlider* Speed_SLD;
  TEdit* Speed_TXT;
  TEdit* Vehicle_TXT;
  TButton* Go_BTN;
  TButton* Png_BTN;
  TEdit* Clip_TXT;
  TButton* Gif_BTN;
  QLabel* Counters_LAB;
  QLabel* Status_LAB;

  // «Prepara»: the chosen source, ready at time 0. Throws Exception in
  // Italian naming the field to mend.
  void Prepare();
  bool Prepared() const { return m_replay != nullptr; }
  const TReplay* Replay() const { return m_replay.get(); }
  const TAnimationTableModel* Rows() const { return m_rows; }
  // The theory's mean time in system shown beside the running mean; NaN:
  // none.
  double TheoryMinutes() const { return m_theory; }

  bool Playing() const { return m_timer.isActive(); }
  void Play();
  void Pause();
  void TogglePlay();
  void StepForward();
  void StepBack();
  // The clock at vehicle n's arrival, paused, its row selected.
  void GoToVehicle(std::int64_t n);
  // Simulated minutes per second of playing, within kSlowest .. kFastest.
  double Speed() const { return m_speed; }
  void SetSpeed(double minutesPerSecond);
  // Plays on for `wallSeconds` at the present speed: what each tick of the
  // timer does with the time measured since the last. Pauses at the end.
  void Advance(double wallSeconds);

  // What «Salva PNG…» and «Salva GIF…» do once a file is chosen. The clip
  // starts at the present instant and lasts `minutes` simulated minutes at
  // kGifFramesPerSecond of the present speed, at most kMostGifFrames;
  // returns the frames written. The view does not move.
  void SavePng(const QString& path) const;
  int SaveGif(const QString& path, double minutes) const;
  // The frames of a clip of `minutes` at `speed`: 1 .. kMostGifFrames.
  static int GifFrames(double minutes, double speed);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetTips();
  void FollowSession();
  void Show();
  void ReadSpeedField();
  void ChoosePng();
  void ChooseGif();

  TRunSession& m_session;
  TModelGroup* m_modelGroup;
  TRunSession::TSubscription m_follow;
  std::unique_ptr<TReplaySource> m_source;
  std::optional<TRunRecord> m_preparedRun;  // the main window's run on show, if it is
  std::unique_ptr<TReplay> m_replay;
  TAnimationTableModel* m_rows;
  TSaveDialog* m_saveDialog;
  QTimer m_timer;
  QElapsedTimer m_wall;
  double m_speed = 60.0;
  double m_theory = 0.0;
  std::int64_t m_followed = -1;  // the latest arrived vehicle the table was scrolled to
  bool m_quiet = false;          // the window moves the table's rows itself
};
