#!/usr/bin/env python3
"""A fake Internet gateway device on loopback, written from the UPnP Device Architecture 1.0
(SSDP over HTTPU, device and service descriptions, SOAP 1.1 control) and the WANIPConnection:1
service.

  upnp_gateway.py LOGDIR [--location-host HOST] [--device-type TYPE] [--script ACTION=CODE,...]...
                  [--url-base URL] [--control-url URL] [--service-type TYPE]

Every request is logged in LOGDIR under its number N, counted from 1 over all of them.

SSDP: every datagram received is written to LOGDIR/N-ssdp.bin and answered with a search response
whose ST names TYPE (default WANConnectionDevice) and whose LOCATION points at HOST (default
127.0.0.1) and the HTTP port.

HTTP: "/rootDesc.xml" is a gateway description with nested device lists (InternetGatewayDevice,
WANDevice, WANConnectionDevice), "/WANIPCn.xml" the connection service's description, and
"/ctl/IPConn" its control URL. A GET is logged as LOGDIR/N-GET.txt (the path); a SOAP request as
LOGDIR/N-ACTION.xml (the body) and LOGDIR/N-ACTION.hdr (the SOAPAction header), and answered with
the next code scripted for that action (200 when none is left): 200 gives the action's response,
any other code a 500 answer whose UPnPError carries it. The description's URLBase (default
"http://127.0.0.1:{port}/"), the connection service's controlURL (default "/ctl/IPConn") and its
serviceType can be replaced; "{port}" stands for the HTTP port.

Prints "PORTS <ssdp> <http>" first. Everything binds 127.0.0.1; the gateway ends when its standard
input closes, and by itself after two minutes.
"""

import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME = 120.0
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP_ENC = "http://schemas.xmlsoap.org/soap/encoding/"

DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<URLBase>{url_base}</URLBase>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Loopback gateway</friendlyName>
<manufacturer>Example</manufacturer>
<modelName>IGD</modelName>
<UDN>uuid:00000000-0000-0000-0000-000000000001</UDN>
<serviceList>
<service>
<serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
<serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId>
<controlURL>/ctl/L3F</controlURL>
<SCPDURL>/L3F.xml</SCPDURL>
</service>
</serviceList>
<deviceList>
<device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<friendlyName>WAN device</friendlyName>
<UDN>uuid:00000000-0000-0000-0000-000000000002</UDN>
<serviceList>
<service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<controlURL>/ctl/CmnIfCfg</controlURL>
<SCPDURL>/WANCfg.xml</SCPDURL>
</service>
</serviceList>
<deviceList>
<device>
<!-- the connection device: its type follows this comment -->
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<friendlyName>WAN connection</friendlyName>
<manufacturer>Example &amp; Sons</manufacturer>
<modelName>Gate</modelName>
<modelNumber>7</modelNumber>
<UDN>uuid:00000000-0000-0000-0000-000000000003</UDN>
<serviceList>
<service>
<serviceType>{service}</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>{control_url}</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>WANIPCn.xml</SCPDURL>
</service>
</serviceList>
</device>
</deviceList>
</device>
</deviceList>
</device>
</root>
"""

SCPD = """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<actionList><action><name>GetExternalIPAddress</name></action></actionList>
</scpd>
"""

RESPONSES = {
    "GetExternalIPAddress": "<NewExternalIPAddress>203.0.113.7</NewExternalIPAddress>",
    "GetSpecificPortMappingEntry": (
        "<NewInternalPort>3658</NewInternalPort><NewInternalClient>192.0.2.5</NewInternalClient>"
        "<NewEnabled>1</NewEnabled><NewPortMappingDescription>QZ Tunnel</NewPortMappingDescription>"
        "<NewLeaseDuration>0</NewLeaseDuration>"),
}


def envelope(inner):
    return ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="%s" s:encodingStyle="%s"><s:Body>%s'
            '</s:Body></s:Envelope>\r\n' % (SOAP_ENV, SOAP_ENC, inner))


def fault(code):
    return envelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
        "<errorDescription>Scripted</errorDescription></UPnPError></detail></s:Fault>" % code)


class Gateway:
    def __init__(self, logdir, location_host, device_type, script):
        self.logdir = logdir
        self.location_host = location_host
        self.device_type = device_type
        self.script = script
        self.count = 0
        self.lock = threading.Lock()

    def next_log(self, name):
        with self.lock:
            self.count += 1
            return os.path.join(self.logdir, "%d-%s" % (self.count, name))

    def serve_ssdp(self, sock, http_port):
        st = "urn:schemas-upnp-org:device:%s:1" % self.device_type
        while True:
            data, peer = sock.recvfrom(2048)
            with open(self.next_log("ssdp.bin"), "wb") as f:
                f.write(data)
            answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nEXT:\r\n"
                      "LOCATION: http://%s:%d/rootDesc.xml\r\nSERVER: Linux UPnP/1.0 Fake/1.0\r\n"
                      "ST: %s\r\nUSN: uuid:00000000-0000-0000-0000-000000000003::%s\r\n\r\n"
                      % (self.location_host, http_port, st, st))
            sock.sendto(answer.encode(), peer)


def make_handler(gateway):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, code, body, content_type='text/xml; charset="utf-8"'):
            data = body.encode()
            self.send_response(code)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True

        def do_GET(self):
            with open(gateway.next_log("GET.txt"), "w") as f:
                f.write(self.path)
            port = self.server.server_address[1]
            if self.path == "/rootDesc.xml":
                self.reply(200, DESCRIPTION.format(
                    url_base=gateway.url_base.replace("{port}", str(port)),
                    control_url=gateway.control_url.replace("{port}", str(port)),
                    service=gateway.service_type.replace("&", "&amp;").replace("<", "&lt;")))
            elif self.path == "/WANIPCn.xml":
                self.reply(200, SCPD)
            else:
                self.reply(404, "not found", "text/plain")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            soap_action = self.headers.get("SOAPAction", "")
            action = soap_action.strip('"').rpartition("#")[2] or "unknown"
            if self.path != "/ctl/IPConn" or not action.isalnum():
                self.reply(404, "not found", "text/plain")
                return
            base = gateway.next_log(action)
            with open(base + ".xml", "wb") as f:
                f.write(body)
            with open(base + ".hdr", "w") as f:
                f.write(soap_action)
            codes = gateway.script.get(action, [])
            code = codes.pop(0) if codes else 200
            if code == 200:
                inner = '<u:%sResponse xmlns:u="%s">%s</u:%sResponse>' % (
                    action, SERVICE, RESPONSES.get(action, ""), action)
                self.reply(200, envelope(inner))
            else:
                self.reply(500, fault(code))

    return Handler


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    logdir, location_host, device_type, script = args[0], "127.0.0.1", "WANConnectionDevice", {}
    url_base, control_url, service_type = "http://127.0.0.1:{port}/", "/ctl/IPConn", SERVICE
    i = 1
    while i < len(args):
        option, value = args[i], args[i + 1]
        if option == "--location-host":
            location_host = value
        elif option == "--device-type":
            device_type = value
        elif option == "--url-base":
            url_base = value
        elif option == "--control-url":
            control_url = value
        elif option == "--service-type":
            service_type = value
        elif option == "--script":
            action, _, codes = value.partition("=")
            script[action] = [int(c) for c in codes.split(",") if c]
        else:
            sys.exit("unknown option " + option)
        i += 2

    gateway = Gateway(logdir, location_host, device_type, script)
    gateway.url_base, gateway.control_url, gateway.service_type = url_base, control_url, service_type
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(gateway))
    ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ssdp.bind(("127.0.0.1", 0))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Thread(target=gateway.serve_ssdp, args=(ssdp, server.server_address[1]), daemon=True).start()
    print("PORTS %d %d" % (ssdp.getsockname()[1], server.server_address[1]), flush=True)

    # Ends when the test closes our standard input, or after the lifetime.
    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(LIFETIME)
    os._exit(0)


if __name__ == "__main__":
    main()
