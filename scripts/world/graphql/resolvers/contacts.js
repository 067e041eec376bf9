// The contacts area: the contacts list's query with its text, paging and filters, the delete of
// a product-stored contact, the default contact of a number, the CRM's contact entities, and
// the company's users (colleagues) page by page.
// Fixture data (POST /__data), all optional:
//   contacts:        [NonCrmContactList row, ...]   what contactsWithFilter pages through; a row
//                                                   may carry createdOn/updatedOn (ISO texts) for
//                                                   the date window and teamId for team filters
//   contactEntities: [text, ...]                    the answer of getContactEntities
//   refuseDelete:    true                           nonCrmDeleteContact answers success false
//   teammates:       [UserV2 object, ...]           what usersV2List pages through
//   fail:            [field name, ...]              those fields answer with a GraphQL error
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

module.exports = (data, {log}) => {
  const failing = name => {
    if ((data().fail || []).includes(name)) {
      log(`contacts.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  return {
    contactsWithFilter: ({text, limit, offset, filters}) => {
      failing('contactsWithFilter');
      const f = filters || {};
      const window = f.dateFilters;
      const matching = (data().contacts || []).filter(row => {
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
      return {total: matching.length, contacts: matching.slice(from, from + count)};
    },
    getContactEntities: () => {
      failing('getContactEntities');
      return {entities: data().contactEntities || []};
    },
    nonCrmDeleteContact: ({input}) => {
      failing('nonCrmDeleteContact');
      if (data().refuseDelete) return {success: false, errors: []};
      const contacts = data().contacts || [];
      const before = contacts.length;
      data().contacts = contacts.filter(c => c.id !== input.id);
      return {success: data().contacts.length < before, errors: []};
    },
    setDefaultContact: ({input}) => {
      failing('setDefaultContact');
      log(`contacts.js: default contact of ${input.phoneNumber} is ${input.id}`);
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
      return {items: matching.slice(from, from + count), totalCount: matching.length};
    },
  };
};
