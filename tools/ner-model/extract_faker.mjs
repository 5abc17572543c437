// Writes the French person-name lists of @faker-js/faker as JSON on standard output.
// Usage: node extract_faker.mjs <unpacked package directory>
import { pathToFileURL } from "node:url";
import path from "node:path";

const dir = process.argv[2];
const { fr } = await import(pathToFileURL(path.join(dir, "dist", "index.js")).href);
process.stdout.write(JSON.stringify({ first_name: fr.person.first_name, last_name: fr.person.last_name }));
