#!/usr/bin/env python3
# Fills the personal address book of the Evolution Data Server on the session bus with <count>
# generated contacts: names from two lists, phones labelled mobile, main (preferred) or other
# (and some work or home numbers beside them), some with a British or German calling code, e-mail addresses, home addresses and
# organisations. The first ones are fixed, for the tests that name them: a contact without a
# phone, one whose only number is a work number, one with a +44 main and a +1 mobile, and one
# with a company but no name (which the import does not list).
import sys
import time

import gi

gi.require_version('EBook', '1.2')
gi.require_version('EBookContacts', '1.2')
gi.require_version('EDataServer', '1.2')
from gi.repository import EBook, EBookContacts, EDataServer  # noqa: E402

count = int(sys.argv[1])

FIRST = ['Abel', 'Bianca', 'Cyrus', 'Delia', 'Eamon', 'Fiona', 'Gideon', 'Hazel', 'Idris',
         'Juno', 'Kasim', 'Leona', 'Magnus', 'Nerys', 'Orson', 'Petra', 'Quentin', 'Rhea',
         'Silas', 'Thea', 'Ulric', 'Vesna', 'Wendell', 'Xenia', 'Yannick', 'Zelda']
LAST = ['Ashby', 'Brandt', 'Castell', 'Dunmore', 'Ellery', 'Fairbanks', 'Greaves', 'Holloway',
        'Ingram', 'Jessop', 'Kettering', 'Lindqvist', 'Marlowe', 'Norcott', 'Oakes', 'Pryce',
        'Quayle', 'Rowntree', 'Sallow', 'Thorne', 'Upton', 'Vance', 'Whitlock', 'Yardley']
CITIES = [('Leeds', 'LS1 4AP'), ('Austin', '78701'), ('Hamburg', '20095'), ('Lyon', '69002')]
# The first number's label: mobile, main (preferred) or other; work and home numbers come as
# second numbers only, so every generated contact has a number the import takes.
LABELS = ['CELL', 'PREF', 'VOICE']


def card(uid, first, last, lines):
    full = (first + ' ' + last).strip()
    out = ['BEGIN:VCARD', 'VERSION:3.0', 'UID:' + uid]
    if first or last:
        out += ['N:%s;%s;;;' % (last, first), 'FN:' + full]
    out += lines
    out.append('END:VCARD')
    return '\r\n'.join(out)


def generated(n):
    first = FIRST[n % len(FIRST)]
    last = LAST[(n // len(FIRST)) % len(LAST)]
    if n >= len(FIRST) * len(LAST):
        last += ' ' + str(n // (len(FIRST) * len(LAST)) + 1)
    lines = []
    label = LABELS[n % len(LABELS)]
    if n % 7 == 3:
        number = '+44 20 7946 %04d' % (n % 10000)
    elif n % 11 == 5:
        number = '+49 30 901820%02d' % (n % 100)
    else:
        number = '+1 (512) 555-%04d' % (n % 10000)
    lines.append('TEL;TYPE=%s:%s' % (label, number))
    if n % 3 == 1:
        lines.append('TEL;TYPE=CELL:+1 (737) 555-%04d' % ((n * 7) % 10000))
    if n % 4 == 2:
        lines.append('TEL;TYPE=%s:+1 (512) 555-%04d' % ('WORK' if n % 8 == 2 else 'HOME',
                                                        (n * 3) % 10000))
    if n % 2 == 0:
        lines.append('EMAIL;TYPE=HOME:%s.%s@example.test' % (first.lower(), last.lower().replace(' ', '')))
    if n % 4 == 1:
        city, code = CITIES[n % len(CITIES)]
        lines.append('ADR;TYPE=HOME:;;%d Harbour Road;%s;;%s;' % (n + 1, city, code))
    if n % 5 == 2:
        lines.append('ORG:Northwind %s;Sales' % last.split(' ')[0])
    return card('gen-%04d' % n, first, last, lines)


FIXED = [
    card('fixed-nophone', 'Aaron', 'Nophone', ['EMAIL:aaron@example.test']),
    card('fixed-work', 'Ada', 'Workline', ['TEL;TYPE=WORK:+1 (512) 555-0100']),
    card('fixed-uk', 'Alma', 'Britton',
         ['TEL;TYPE=PREF:+44 20 7946 0018', 'TEL;TYPE=CELL:+1 (512) 555-0101']),
    card('fixed-company', '', '', ['ORG:Acme Supplies;Stores', 'TEL;TYPE=WORK:+15125550102']),
]


def main():
    deadline = time.time() + 40
    while True:
        try:
            registry = EDataServer.SourceRegistry.new_sync(None)
            client = EBook.BookClient.connect_sync(registry.ref_builtin_address_book(), 10, None)
            break
        except Exception as error:  # the services are still starting
            if time.time() > deadline:
                raise
            print('waiting:', error)
            time.sleep(0.3)
    cards = FIXED[:count] + [generated(n) for n in range(max(0, count - len(FIXED)))]
    contacts = [EBookContacts.Contact.new_from_vcard(c) for c in cards]
    for start in range(0, len(contacts), 100):
        client.add_contacts_sync(contacts[start:start + 100], EBookContacts.BookOperationFlags.NONE,
                                 None)
    print('added', len(contacts))


main()
