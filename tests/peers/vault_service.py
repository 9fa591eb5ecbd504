"""Storage-server side of the test vault (being built)."""
from vault_core import Closed


class VaultConnection:
    @staticmethod
    def handler(peer):
        def handle(link):
            peer.events.log("connection", service="vault", port=link.peer[1], tls=False)
            raise Closed("storage service not built yet")
        return handle
