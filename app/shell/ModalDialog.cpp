#include "app/shell/ModalDialog.h"

#include "platform/Seam.h"

#include <QDialog>

namespace lynx::platform {

using Handler = Seam<ModalDialogHandler, struct ModalDialogService>;

int RunModalDialog(QDialog& dlg)
{
    if (Handler::Current())
        return Handler::Current()(dlg);
    return dlg.exec();
}

ModalDialogHandler SetModalDialogHandler(ModalDialogHandler h)
{
    return Handler::Replace(std::move(h));
}

} // namespace lynx::platform
