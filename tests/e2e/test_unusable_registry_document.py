"""The registry document beside the executable, when it is there but cannot
be used (not JSON, empty, a folder in its place, no read permission, a value
the registry cannot hold): the same treatment as an unusable "Ostravel.cfg",
and nothing is written over it."""

import os

import test_unusable_settings_file as settings
from ostravel_process import main
from test_settings_file import BANNER, STOPS


class Sparse:
    """A document of `size` bytes that holds only its first, "{", on disk."""

    def __init__(self, size):
        self.size = size


# name, the document's content (None: a folder in its place), its mode, what
# follows the document's name in the error
UNUSABLE_REGISTRY_DOCUMENT = (
    ("not JSON", b"garbage\n", None,
     "is not valid: it is not JSON: '[' or '{' expected near 'garbage' on line 1 column 7."),
    ("empty", b"", None, "is not valid: it is empty."),
    ("a folder", None, None, "cannot be read: Is a directory."),
    ("no read permission",
     b'{"SOFTWARE\\\\Orvanta\\\\Tessaline\\\\Agent": {"VaultTlsCaFile": '
     b'{"type": "REG_SZ", "value": "/etc/ca.pem"}}}', 0,
     "cannot be read: Permission denied."),
    ("a value the registry cannot hold",
     b'{"SOFTWARE\\\\Orvanta\\\\Tessaline\\\\Agent": {"VaultTlsCaFile": "/etc/ca.pem"}}', None,
     "is not valid: the value 'VaultTlsCaFile' of the key 'SOFTWARE\\Orvanta\\Tessaline\\Agent' "
     "is not an object with a \"type\"."),
    ("larger than memory", Sparse(64 << 30), None,
     "is not valid: it is larger than 16 MiB, more than a registry document holds."),
)


class UnusableRegistryDocument(settings.UnusableSettingsFile):
    DOCUMENT = "The registry document"

    def setUp(self):
        super().setUp()
        # The document in its default place, beside the executable.
        saved = os.environ.pop("OSTRAVEL_REGISTRY_DIR", None)
        if saved is not None:
            self.addCleanup(os.environ.__setitem__, "OSTRAVEL_REGISTRY_DIR", saved)

    def cases(self):
        return [(self.registry_path(),) + case for case in UNUSABLE_REGISTRY_DOCUMENT]

    def make_unusable(self, path, content, mode):
        if not isinstance(content, Sparse):
            super().make_unusable(path, content, mode)
            return
        super().make_unusable(path, b"{", mode)
        os.truncate(path, content.size)

    def assert_left_as_it_was(self, path, content, mode):
        if not isinstance(content, Sparse):
            super().assert_left_as_it_was(path, content, mode)
            return
        self.assertEqual(os.path.getsize(path), content.size)
        with open(path, "rb") as f:
            self.assertEqual(f.read(2), b"{\0")

    def test_an_option_that_writes_settings_does_not_run(self):
        path, name, content, mode, problem = self.cases()[0]
        self.make_unusable(path, content, mode)
        settings = b'{"Network": {"Port": 1}}'
        os.makedirs(os.path.dirname(self.settings_path()))
        with open(self.settings_path(), "wb") as f:
            f.write(settings)
        code, out, err = self.run_to_end("/cmdline", "/set_port", "6123")
        self.assertEqual(code, 255)  # the host's -1: the handler never ran
        self.assertEqual(out, BANNER)
        self.assertIn("Ostravel: The registry document '%s' %s" % (path, problem), err)
        self.assertIn(STOPS, err)
        with open(self.settings_path(), "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assert_left_as_it_was(path, content, mode)


if __name__ == "__main__":
    main()
