// What every meter window is besides its widgets: the view of its window model (timers,
// the operator's message boxes, the title), a modeless tool window that closing only
// hides -- the frame keeps one window per meter for as long as the meter is in the list --
// and the owner of the model, which it destroys before anything else of the window goes.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <utility>

#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "core/OperatorMessages.h"
#include "ui/meters/MeterViewTimers.h"

namespace kestrion {

class CMeterWindowDlg : public QDialog, public IMeterWindowView {
    Q_OBJECT

public:
    // Destroys the model, then stops the timers; the widgets go after both.
    ~CMeterWindowDlg() override;

    CMeterWindowModel& Model();

    // IMeterWindowView
    // Shows the title, then the model in the window's own widgets (ShowModel).
    void Refresh() final;
    void SetTimer(int id, std::int64_t milliseconds) final;
    void KillTimer(int id) final;
    IOperatorMessages& Messages() final { return messages_; }

public Q_SLOTS:
    void reject() override;

protected:
    CMeterWindowDlg(IOperatorMessages& messages, QWidget* parent);

    void closeEvent(QCloseEvent* event) override;

    // Makes the window's model, with this window as its view. A window calls it last in
    // its constructor, once the widgets its ShowModel fills exist, and follows it with a
    // Refresh: one the model's constructor asks for finds no model yet and shows nothing.
    template <class TModel>
    TModel& CreateModel(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                        std::uint64_t identity) {
        auto model = std::make_unique<TModel>(dispatcher, *this, frame, number, identity);
        TModel& created = *model;
        model_ = std::move(model);
        return created;
    }

    // Fills the window's widgets from its model; called only while there is a model.
    virtual void ShowModel() = 0;

private:
    IOperatorMessages& messages_;
    CMeterViewTimers timers_;
    // Destroyed first, in ~CMeterWindowDlg: its destructor ends a delay the meter still
    // waits for, and nothing may call into it while the widgets go.
    std::unique_ptr<CMeterWindowModel> model_;
};

}  // namespace kestrion
