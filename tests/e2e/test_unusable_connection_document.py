"""The connection document "pelmar.cfg" the agent reads at start, when it is
there but cannot be used (a folder in its place, no read permission, not
XML): the same treatment as an unusable "Ostravel.cfg"."""

import test_unusable_settings_file as settings
from ostravel_process import main
from test_settings_file import UNUSABLE_CONNECTION_DOCUMENT


class UnusableConnectionDocument(settings.UnusableSettingsFile):
    def cases(self):
        return [(self.connection_path(),) + case for case in UNUSABLE_CONNECTION_DOCUMENT]


if __name__ == "__main__":
    main()
