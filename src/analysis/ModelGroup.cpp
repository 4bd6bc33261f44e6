#include "analysis/ModelGroup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"

namespace {

std::string Utf8(const QString& text) { return text.trimmed().toStdString(); }

void Caption(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label, QWidget* field) {
  auto* caption = new QLabel(label, parent);
  caption->setBuddy(field);
  field->setAccessibleName(label);
  grid->addWidget(caption, row, column);
  grid->addWidget(field, row + 1, column);
}

TEdit* Field(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label, const QString& text) {
  auto* field = new TEdit(parent, {}, 0, text);
  field->setMinimumWidth(70);
  Caption(parent, grid, row, column, label, field);
  return field;
}

QComboBox* Laws(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label) {
  auto* box = new QComboBox(parent);
  // TLawKind's order.
  box->addItems({QStringLiteral("esponenziale"), QStringLiteral("deterministica"), QStringLiteral("Erlang (K fasi)"),
                 QStringLiteral("gamma (CV)"), QStringLiteral("lognormale (CV)"), QStringLiteral("uniforme (CV)")});
  Caption(parent, grid, row, column, label, box);
  return box;
}

// A field's own reading, its message prefixed with the field's name.
template <typename Reader>
auto Named(const QString& name, Reader read) {
  try {
    return read();
  } catch (const std::exception& e) {
    throw Exception((name + QStringLiteral(": ") + QString::fromUtf8(e.what())).toStdString());
  }
}

std::string Stripped(std::string message) {
  while (!message.empty() && message.back() == '.') message.pop_back();
  return message;
}

TLaw ReadLaw(const QComboBox* box, const TEdit* shape, const QString& name) {
  TLaw law;
  law.Kind = static_cast<TLawKind>(box->currentIndex());
  const std::string text = Utf8(shape->Text());
  switch (law.Kind) {
    case TLawKind::Exponential:
    case TLawKind::Deterministic:
      law.Shape = 1.0;
      return law;
    case TLawKind::Erlang:
      law.Shape = static_cast<double>(Named(name, [&] {
        try {
          return static_cast<std::int64_t>(StrToInt(text));
        } catch (const std::exception& e) {
          throw Exception(Stripped(e.what()));
        }
      }));
      return law;
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      law.Shape = Named(name, [&] {
        try {
          return StrToFloat(text, FormatSettings);
        } catch (const std::exception& e) {
          throw Exception(Stripped(e.what()));
        }
      });
      return law;
  }
  return law;
}

}  // namespace

TModelGroup::TModelGroup(QWidget* parent, std::function<TRunInputTexts()> readInputs)
    : QGroupBox(QStringLiteral("Modello"), parent), m_readInputs(std::move(readInputs)) {
  setAccessibleName(QStringLiteral("Modello"));
  auto* grid = new QGridLayout(this);
  grid->setVerticalSpacing(2);
  Lambda_TXT = Field(this, grid, 0, 0, QStringLiteral("Arrivi l'ora λ"), QString());
  ServiceTime_TXT = Field(this, grid, 0, 1, QStringLiteral("Tempo di servizio [min]"), QString());
  Vehicles_TXT = Field(this, grid, 0, 2, QStringLiteral("Veicoli per replica"), QString());
  Servers_TXT = Field(this, grid, 0, 3, QStringLiteral("Serventi"), QStringLiteral("1"));
  Capacity_TXT = Field(this, grid, 0, 4, QStringLiteral("Capacità (vuoto: illimitata)"), QString());
  Reload_BTN = new TButton(this, {}, 0, QStringLiteral("Riprendi dalla finestra principale"));
  Reload_BTN->setAccessibleName(Reload_BTN->text());
  grid->addWidget(Reload_BTN, 1, 5);

  ServiceLaw_CMB = Laws(this, grid, 2, 0, QStringLiteral("Legge del servizio"));
  ServiceShape_TXT = Field(this, grid, 2, 1, QStringLiteral("Parametro del servizio"), QString());
  ArrivalLaw_CMB = Laws(this, grid, 2, 2, QStringLiteral("Legge degli arrivi"));
  ArrivalShape_TXT = Field(this, grid, 2, 3, QStringLiteral("Parametro degli arrivi"), QString());
  Patience_TXT = Field(this, grid, 2, 4, QStringLiteral("Pazienza media [min] (vuoto: nessuna)"), QString());
  Draws_CMB = new QComboBox(this);
  Draws_CMB->addItems({QStringLiteral("continue"), QStringLiteral("come Simula (millesimi)")});
  Draws_CMB->setCurrentIndex(Thousandths);
  Draws_CMB->setToolTip(
      QStringLiteral("«come Simula (millesimi)» è il motore della finestra principale, solo per il suo modello "
                     "(M/M/1, capacità illimitata, senza pazienza): λ, tempo di servizio e veicoli sono ripresi "
                     "dalla finestra principale a ogni avvio."));
  Caption(this, grid, 2, 5, QStringLiteral("Estrazioni"), Draws_CMB);
  for (int c = 0; c < 6; ++c) grid->setColumnStretch(c, 1);

  // A parameter field only for the laws that take one.
  const auto follow = [](QComboBox* box, TEdit* shape) {
    const auto update = [box, shape] {
      const auto kind = static_cast<TLawKind>(box->currentIndex());
      const bool takes = kind != TLawKind::Exponential && kind != TLawKind::Deterministic;
      shape->setEnabled(takes);
      if (takes && shape->Text().trimmed().isEmpty()) {
        shape->SetText(kind == TLawKind::Erlang ? QStringLiteral("2") : QStringLiteral("0,5"));
      }
    };
    QObject::connect(box, &QComboBox::currentIndexChanged, shape, update);
    update();
  };
  follow(ServiceLaw_CMB, ServiceShape_TXT);
  follow(ArrivalLaw_CMB, ArrivalShape_TXT);

  Reload_BTN->OnClick = [this](QObject*) { TakeMainWindowInputs(); };
  TakeMainWindowInputs();
}

void TModelGroup::TakeMainWindowInputs() {
  const TRunInputTexts texts = m_readInputs();
  Lambda_TXT->SetText(QString::fromStdString(texts.Lambda));
  ServiceTime_TXT->SetText(QString::fromStdString(texts.ServiceTime));
  Vehicles_TXT->SetText(QString::fromStdString(texts.Vehicles));
}

TFieldLabels TModelGroup::Labels() const {
  using F = TSettingsField;
  const std::pair<TSettingsField, const QWidget*> fields[] = {{F::Lambda, Lambda_TXT},
                                                              {F::MeanServiceMinutes, ServiceTime_TXT},
                                                              {F::Vehicles, Vehicles_TXT},
                                                              {F::Servers, Servers_TXT},
                                                              {F::Capacity, Capacity_TXT},
                                                              {F::ServiceShape, ServiceShape_TXT},
                                                              {F::ArrivalShape, ArrivalShape_TXT},
                                                              {F::MeanPatienceMinutes, Patience_TXT}};
  TFieldLabels labels;
  for (const auto& [field, widget] : fields) labels.push_back({field, widget->accessibleName()});
  return labels;
}

TAnalysisModel TModelGroup::Read() {
  if (Draws_CMB->currentIndex() == Thousandths) TakeMainWindowInputs();
  return ReadAsShown();
}

TAnalysisModel TModelGroup::ReadAsShown() const { return Read(Draws_CMB->currentIndex() == Thousandths); }

TStationModel TModelGroup::ReadStation(const QString& study) const {
  if (Draws_CMB->currentIndex() == Thousandths) {
    throw Exception((QStringLiteral("Estrazioni: ") + study +
                     QStringLiteral(" si calcola solo con estrazioni continue; per questo studio scegliere "
                                    "«continue»"))
                        .toStdString());
  }
  return Read(false).Model;
}

TAnalysisModel TModelGroup::Read(bool thousandths) const {
  TAnalysisModel a;
  a.Thousandths = thousandths;
  TStationModel& m = a.Model;
  // λ, service time and vehicles with the main window's readers and
  // messages, in the order its run reads them.
  const TRunInputs inputs = TRunSession::ReadInputs(
      {Lambda_TXT->Text().toStdString(), ServiceTime_TXT->Text().toStdString(), Vehicles_TXT->Text().toStdString()});
  m.Lambda = inputs.Lambda;
  m.MeanServiceMinutes = inputs.MeanServiceMinutes;
  a.Vehicles = inputs.Vehicles;
  m.Servers = Named(QStringLiteral("Serventi"), [&] { return StrToInt(Utf8(Servers_TXT->Text())); });
  const std::string capacity = Utf8(Capacity_TXT->Text());
  if (!capacity.empty()) m.Capacity = Named(QStringLiteral("Capacità"), [&] { return StrToInt(capacity); });
  m.Service = ReadLaw(ServiceLaw_CMB, ServiceShape_TXT, QStringLiteral("Parametro del servizio"));
  m.Arrivals = ReadLaw(ArrivalLaw_CMB, ArrivalShape_TXT, QStringLiteral("Parametro degli arrivi"));
  const std::string patience = Utf8(Patience_TXT->Text());
  if (!patience.empty()) {
    m.MeanPatienceMinutes =
        Named(QStringLiteral("Pazienza media"), [&] { return StrToFloat(patience, FormatSettings); });
  }
  TSettingsProblems problems = StationModelProblems(m);
  // The main window's engine takes λ and service time as its own readers do.
  if (a.Thousandths) {
    std::erase_if(problems, [](const TSettingsProblem& p) {
      return p.Field == TSettingsField::Lambda || p.Field == TSettingsField::MeanServiceMinutes;
    });
  }
  RefuseFirstProblem(problems, Labels());
  if (a.Thousandths && !m.IsWindowModel()) {
    throw Exception(
        "Estrazioni: «come Simula (millesimi)» vale solo per il modello della finestra principale (1 servente, "
        "capacità illimitata, leggi esponenziali, senza pazienza); per questo modello scegliere «continue»");
  }
  return a;
}
