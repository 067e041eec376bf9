// The contacts area: the contacts list's query with its text, paging and filters, the new
// message's recipient search (contacts), the create, update, bulk import and delete of
// product-stored contacts, the default contact of a number, the CRM's contact entities (with
// the forms of its settings), and the company's users (colleagues) page by page.
//
// The three writes keep the service's rules as far as the client can tell them apart: a sent
// contact without a name or a number is a validation error; one whose names and a number equal a
// stored contact's is an exact duplicate and is not saved; one sharing only a number with a
// stored contact is a partial duplicate, not saved unless allowPartialMatchContact is true (the
// bulk import allows them); an update of an unknown id is a failed id. Saved rows get an id
// "local-<n>" unless they carry one and the signed-in user (the token's) as their creator, and join
// the contacts that contactsWithFilter pages through. A private contact (type "Private") of
// another creator is visible to no one else: the readers leave it out, as the service does.
// Fixture data (POST /__data), all optional:
//   contacts:        [NonCrmContactList row, ...]   what contactsWithFilter pages through; a row
//                                                   may carry createdOn/updatedOn (ISO texts) for
//                                                   the date window and teamId for team filters
//   contactEntities: [text, ...]                    the answer of getContactEntities
//   crmEntities:     [{name, url}, ...]             the CRM's kinds of contact that
//                                                   getCrmSettings answers, each with the
//                                                   address of its form in the CRM
//   refuseDelete:    true                           nonCrmDeleteContact answers success false
//   refuseSave:      {errors?: [ResultError, ...]}  nonCrmUpsertContact, nonCrmUpdateContact and
//                                                   nonCrmBulkImportContact answer success false
//                                                   with those errors (null when not given)
//   teammates:       [UserV2 object, ...]           what usersV2List pages through
//   answers:         {contact?, contactsByPhoneNumber?, saveContactMapping?}  fixed answers of
//                                                   those fields; without one, contact(id)
//                                                   answers the stored row of that id,
//                                                   contactsByPhoneNumber the rows with that
//                                                   number, flagged by the number's default that
//                                                   setDefaultContact keeps, and
//                                                   saveContactMapping keeps the call's contact
//                                                   under contactMappings[callId] and succeeds;
//                                                   a mapping that succeeds (a fixed answer
//                                                   only when it reports success) is the
//                                                   contact of the call's rows of callLogs and
//                                                   queueLogs (by record id), and of the row
//                                                   filed once the call ends (callrecords.js)
//   fail:            [field name, ...]              those fields answer with a GraphQL error
//   slow:            {field name: ms}               contacts, contactsWithFilter, contactsByPhoneNumber
//                                                   or usersV2List answers that
//                                                   much later (what it answers is read when asked)
'use strict';

function lower(text) {
  return (text || '').toLowerCase();
}

function textMatches(row, text) {
  if (!text) return true;
  const t = lower(text);
  const name = `${lower(row.firstName)} ${lower(row.lastName)}`;
  const numbers = (row.phones || []).map(p => (p && p.number) || '');
  return name.includes(t) || numbers.some(n => n.includes(text));
}

function inList(list, value) {
  return !list || list.length === 0 || list.includes(value);
}

function numbersOf(row) {
  return (row.phones || []).map(p => (p && p.number) || '').filter(n => n);
}

// The numbers a row is found by, as digits: a phone's whole number where it has one (the
// client's form sends the national digits as "number" beside it), else its number.
function dialledOf(row) {
  return (row.phones || []).map(p => (p && (p.e164number || p.number)) || '')
    .map(n => n.replace(/[^0-9]/g, '')).filter(n => n);
}

// A sent contact input as the service's contact row.
function rowOf(input) {
  const row = {...input};
  delete row.allowPartialMatchContact;
  if (input.phones)
    row.phones = input.phones.filter(p => p).map(p => ({
      name: p.name == null ? null : p.name,
      number: p.number == null ? null : p.number,
      strippedNumber: p.strippedNumber == null ? null : p.strippedNumber,
      e164number: p.e164number == null ? null : p.e164number,
      nationalNumber: p.nationalNumber == null ? null : p.nationalNumber,
      dialCountryCode: p.dialCountryCode == null || p.dialCountryCode === ''
        ? null : Number.parseInt(p.dialCountryCode, 10),
    }));
  return row;
}

// Whether the signed-in user (the token's) may see the row: a private contact is its creator's
// alone; a row that names no creator is everyone's.
const visibleTo = claims => row =>
  !(row && row.type === 'Private' && row.createdByUserId &&
    row.createdByUserId !== (claims && claims.userId));

module.exports = (data, {log}) => {
  let saved = 0;
  const contacts = () => data().contacts || (data().contacts = []);
  const visibleContacts = claims => (data().contacts || []).filter(visibleTo(claims));
  const sameName = (a, b) =>
    lower(a.firstName) === lower(b.firstName) && lower(a.lastName) === lower(b.lastName);
  const sharesNumber = (a, b) => dialledOf(a).some(n => dialledOf(b).includes(n));
  // One pass over the sent contacts; `write(row, index)` stores an accepted one and answers its
  // id, or answers null after recording why it did not.
  const writeAll = (sent, allowPartial, write) => {
    const value = {
      successIds: [], failedIds: [], exactDuplicateContacts: [], partialDuplicateContacts: [],
      validationErrors: [],
    };
    sent.forEach((input, index) => {
      const row = rowOf(input);
      if (!(row.firstName || row.lastName) || numbersOf(row).length === 0) {
        value.validationErrors.push({
          indexOfContact: index, messages: ['A name and a phone number are required'], contact: row,
        });
        return;
      }
      const others = contacts().filter(c => c.id !== row.id);
      const exact = others.filter(c => sameName(c, row) && sharesNumber(c, row));
      if (exact.length > 0) {
        value.exactDuplicateContacts.push({contacts: exact});
        return;
      }
      const partial = others.filter(c => sharesNumber(c, row));
      if (partial.length > 0 && !allowPartial) {
        value.partialDuplicateContacts.push({contacts: partial});
        return;
      }
      const id = write(row, value);
      if (id) value.successIds.push(id);
    });
    return {success: true, errors: [], value};
  };
  const later = (name, answer) => {
    const wait = (data().slow || {})[name];
    return wait ? new Promise(resolve => setTimeout(() => resolve(answer), wait)) : answer;
  };
  const refused = name => {
    failing(name);
    const refusal = data().refuseSave;
    if (!refusal) return null;
    log(`contacts.js: ${name} refused as told`);
    return {success: false, errors: refusal.errors === undefined ? null : refusal.errors};
  };
  // A new row is the signed-in user's, as the service stamps its creator: the creator's own
  // contacts are the ones they may edit and pick.
  const creating = claims => row => {
    const user = (data().users || {})[claims && claims.userId] || {};
    const name = [user.firstName, user.lastName].filter(n => n).join(' ');
    const stored = {
      ...row, id: row.id || `local-${++saved}`,
      createdByUserId: row.createdByUserId || (claims && claims.userId) || null,
      createdByUserName: row.createdByUserName || name || null,
    };
    contacts().push(stored);
    return stored.id;
  };
  const failing = name => {
    if ((data().fail || []).includes(name)) {
      log(`contacts.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  // A row as the service answers it: a product contact's company is its companyName too (the
  // form reads the company back from there).
  const answered = row =>
    row.companyName == null && row.company != null ? {...row, companyName: row.company} : row;
  // A stored row as the service's Contact: its stored fields, with the look-up fields filled.
  const asContact = (row, isDefault) => ({
    ...answered(row),
    id: row.id, firstName: row.firstName || null, lastName: row.lastName || null,
    entity: row.entity || null, type: row.type || null,
    companyName: answered(row).companyName || null,
    deeplinkUrl: row.deeplinkUrl || null, phoneNumbers: numbersOf(row), emails: row.emails || [],
    phones: row.phones || null, defaultContact: isDefault,
    // A time the decoder takes: a stored row may carry a bare date or none.
    updatedAt: /^\d{4}-\d\d-\d\dT\d\d:\d\d/.test(row.updatedOn || '')
      ? row.updatedOn : '2024-01-01T00:00:00.000Z',
  });
  const digits = text => (text || '').replace(/[^0-9]/g, '');
  const fixed = name => {
    const answers = data().answers || {};
    return name in answers ? {answer: answers[name]} : null;
  };
  return {
    contact: ({id}, {claims}) => {
      failing('contact');
      const given = fixed('contact');
      if (given) return given.answer;
      const row = visibleContacts(claims).find(c => c.id === id);
      return row ? asContact(row, null) : null;
    },
    // The search a new message's recipient field runs as the user types: a contact matches when
    // its first or last name holds the text in any case, or one of its numbers holds it as
    // typed; one page of the stored order. Rows are answered as the service's Contact, whose
    // decoder needs the id, both lists and a time in updatedAt.
    contacts: ({text, limit, offset}, {claims}) => {
      failing('contacts');
      const wanted = lower(text).trim();
      const typed = (text || '').trim();
      const matching = visibleContacts(claims).filter(row =>
        row && row.id && (!wanted ||
          lower(row.firstName).includes(wanted) || lower(row.lastName).includes(wanted) ||
          numbersOf(row).some(n => n.includes(typed))));
      const from = offset || 0;
      const count = limit == null ? matching.length : limit;
      const chosen = data().defaults || {};
      const page = matching.slice(from, from + count).map(row =>
        asContact(row, dialledOf(row).some(n => chosen[n] === row.id)));
      log(`contacts.js: contacts "${typed}" found ${matching.length}`);
      return later('contacts', page);
    },
    contactsByPhoneNumber: ({phoneNumber}, {claims}) => {
      failing('contactsByPhoneNumber');
      const given = fixed('contactsByPhoneNumber');
      if (given) return later('contactsByPhoneNumber', given.answer);
      const wanted = digits(phoneNumber);
      const chosen = (data().defaults || {})[wanted];
      const rows = visibleContacts(claims).filter(
        row => wanted && dialledOf(row).includes(wanted));
      return later('contactsByPhoneNumber',
        rows.map((row, i) => asContact(row, chosen ? row.id === chosen : i === 0)));
    },
    contactsWithFilter: ({text, limit, offset, filters}, {claims}) => {
      failing('contactsWithFilter');
      const f = filters || {};
      const window = f.dateFilters;
      const matching = visibleContacts(claims).filter(row => {
        if (!textMatches(row, text)) return false;
        if (!inList(f.types, row.type)) return false;
        if (!inList(f.entities, row.entity)) return false;
        // Created by one of the users, or in one of the teams: the service's either-or rule.
        const byUser = f.createdByUserIds && f.createdByUserIds.length > 0;
        const byTeam = f.teamIdList && f.teamIdList.length > 0;
        if (byUser || byTeam) {
          const ownMatch = byUser && f.createdByUserIds.includes(row.createdByUserId);
          const teamMatch = byTeam && f.teamIdList.includes(row.teamId);
          if (!ownMatch && !teamMatch) return false;
        }
        if (window) {
          const created = row.createdOn || '';
          const updated = row.updatedOn || '';
          const inCreated = created >= window.createdOnFromUtc && created <= window.createdOnToUtc;
          const inUpdated = updated >= window.updatedFromUtc && updated <= window.updatedToUtc;
          if (!inCreated && !inUpdated) return false;
        }
        return true;
      });
      const from = offset || 0;
      const count = limit == null ? matching.length : limit;
      return later('contactsWithFilter',
        {total: matching.length, contacts: matching.slice(from, from + count).map(answered)});
    },
    getContactEntities: () => {
      failing('getContactEntities');
      return {entities: data().contactEntities || []};
    },
    getCrmSettings: () => {
      failing('getCrmSettings');
      return {entities: data().crmEntities || []};
    },
    nonCrmDeleteContact: ({input}) => {
      failing('nonCrmDeleteContact');
      if (data().refuseDelete) return {success: false, errors: []};
      const contacts = data().contacts || [];
      const before = contacts.length;
      data().contacts = contacts.filter(c => c.id !== input.id);
      return {success: data().contacts.length < before, errors: []};
    },
    nonCrmUpsertContact: ({input}, {claims}) =>
      refused('nonCrmUpsertContact') ||
      writeAll(input.contacts, input.allowPartialMatchContact, creating(claims)),
    nonCrmBulkImportContact: ({input}, {claims}) =>
      refused('nonCrmBulkImportContact') || writeAll(input.contacts, true, creating(claims)),
    nonCrmUpdateContact: ({input}) =>
      refused('nonCrmUpdateContact') ||
      writeAll(input.contacts, input.allowPartialMatchContact, (row, value) => {
        const i = contacts().findIndex(c => c.id === row.id);
        if (i < 0) {
          value.failedIds.push({contact: row, error: 'Contact not found'});
          return null;
        }
        contacts()[i] = {...contacts()[i], ...row};
        return row.id;
      }),
    saveContactMapping: ({input}) => {
      failing('saveContactMapping');
      const given = fixed('saveContactMapping');
      if (given && !(given.answer && given.answer.success)) return given.answer;
      const name = [input.firstName, input.lastName].filter(n => n).join(' ') || null;
      log(`contacts.js: the contact of call ${input.callId} is ${input.contactId}`);
      const mapping = {contactId: input.contactId || null, contactName: name};
      data().contactMappings = {...(data().contactMappings || {}), [input.callId]: mapping};
      for (const row of [...(data().callLogs || []), ...(data().queueLogs || [])])
        if (row.id === input.callId || row.user_call_data_id === input.callId) {
          row.contact_id = mapping.contactId;
          row.contact_name = mapping.contactName;
        }
      if (given) return given.answer;
      return {success: true, errors: [], value: input.callId, id: input.callId, type: 'call',
        ...mapping, userId: null, customerId: null};
    },
    setDefaultContact: ({input}) => {
      failing('setDefaultContact');
      log(`contacts.js: default contact of ${input.phoneNumber} is ${input.id}`);
      data().defaults = {...(data().defaults || {}), [digits(input.phoneNumber)]: input.id};
      return {success: true, errors: []};
    },
    usersV2List: ({filter, offset, limit}) => {
      failing('usersV2List');
      const f = filter || {};
      const search = lower(f.search);
      const matching = (data().teammates || []).filter(u => {
        if (search) {
          const name = `${lower(u.firstName)} ${lower(u.lastName)} ${lower(u.extension)}`;
          if (!name.includes(search)) return false;
        }
        if (f.teamIds && f.teamIds.length > 0 &&
            !(u.teamIds || []).some(id => f.teamIds.includes(id)))
          return false;
        if (f.roles && f.roles.length > 0 && !f.roles.includes(u.role)) return false;
        return true;
      });
      const from = offset || 0;
      const count = limit == null ? matching.length : limit;
      const page = {items: matching.slice(from, from + count), totalCount: matching.length};
      return later('usersV2List', page);
    },
  };
};
