#!/usr/bin/python3
"""A stand-in for the console's notification service over plain HTTP.

    notification_peer.py serve FOLDER
        Listens on 127.0.0.1 (port 0) and prints "PORT n". Every POST is
        recorded as FOLDER/NNN.action (the SOAPAction without quotes) and
        FOLDER/NNN.xml (the body), NNN counting from 001, before it is
        answered. The answer is FOLDER/reply-<Op>.xml when that file exists
        (Op: the local name of the body's first element): a whole envelope
        when it starts with "<?xml", otherwise the content of the Body. An
        answer holding a Fault goes out with status 500. Without a file the
        answer is <Op>Response holding a result of status 0. Ends when its
        standard input closes.

    notification_peer.py b64 FILE LOCALNAME [N]
        Prints the hex of the bytes that Python's base64 decodes from the
        text of the N-th (default first) element named LOCALNAME in FILE.

    notification_peer.py b64text HEX
        Prints the base64 text of the bytes given in hex.
"""

import base64
import http.server
import os
import sys
import threading
import xml.etree.ElementTree as ET

ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:agentdata="urn:agent-management-data-structures"'
            ' xmlns:vorn="urn:pelmar-notification"><SOAP-ENV:Body>{}'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>')
DEFAULT = ('<vorn:{0}Response><vorn:result><agentdata:status>0</agentdata:status>'
           '</vorn:result></vorn:{0}Response>')


def local(tag):
    return tag.rsplit('}', 1)[-1]


def operation(body):
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return 'Unparsed'
    for child in root:
        if local(child.tag) == 'Body' and len(child):
            return local(child[0].tag)
    return 'Empty'


def serve(folder):
    counter = [0]
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get('Content-Length', '0'))
            body = self.rfile.read(length)
            with lock:
                counter[0] += 1
                stem = os.path.join(folder, '%03d' % counter[0])
            action = self.headers.get('SOAPAction', '').strip('"')
            with open(stem + '.action', 'w') as f:
                f.write(action)
            with open(stem + '.xml', 'wb') as f:
                f.write(body)
            op = operation(body)
            canned = os.path.join(folder, 'reply-%s.xml' % op)
            if os.path.exists(canned):
                with open(canned) as f:
                    text = f.read()
                if not text.startswith('<?xml'):
                    text = ENVELOPE.format(text)
            else:
                text = ENVELOPE.format(DEFAULT.format(op))
            data = text.encode('utf-8')
            self.send_response(500 if ':Fault>' in text else 200)
            self.send_header('Content-Type', 'text/xml; charset=utf-8')
            self.send_header('Content-Length', str(len(data)))
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print('PORT %d' % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


def b64(path, name, index):
    found = [e for e in ET.parse(path).iter() if local(e.tag) == name]
    print(base64.b64decode(found[index].text or '', validate=True).hex())


def main():
    if sys.argv[1] == 'serve':
        serve(sys.argv[2])
    elif sys.argv[1] == 'b64':
        b64(sys.argv[2], sys.argv[3], int(sys.argv[4]) - 1 if len(sys.argv) > 4 else 0)
    elif sys.argv[1] == 'b64text':
        print(base64.b64encode(bytes.fromhex(sys.argv[2])).decode())
    else:
        sys.exit('unknown command ' + sys.argv[1])


if __name__ == '__main__':
    main()
