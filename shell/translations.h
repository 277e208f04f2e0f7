#pragma once

class QCoreApplication;

namespace vel::shell {

// Qt's own Russian texts (file dialogs, message-box buttons, context menus), so a Russian program
// does not ask "Yes"/"No". Returns false when the translation files are missing.
bool installRussianQtTranslations(QCoreApplication& app);

}  // namespace vel::shell
