import type { ReactNode } from "react";
import { FARGER } from "../data/types";
import { ConfirmDialog } from "../ui/confirm/ConfirmDialog";
import { Avatar } from "../ui/controls/Avatar";
import { Checkbox } from "../ui/controls/Checkbox";
import { ContextMenu } from "../ui/controls/ContextMenu";
import { CopyButton } from "../ui/controls/CopyButton";
import { MenuItem, MenuSeparator } from "../ui/controls/Menu";
import { ColorIcon, ColorPicker } from "../ui/controls/palette";
import { Popover } from "../ui/controls/Popover";
import { ProgressCircle } from "../ui/controls/ProgressCircle";
import { SegmentedControl } from "../ui/controls/SegmentedControl";
import { SourceChip } from "../ui/controls/SourceChip";
import { Switch } from "../ui/controls/Switch";
import { mainViews, archiveViews, viewIcons, viewLabels } from "../views/main/viewLists";
import { Icon } from "../ui/icons/Icon";
import { iconPaths, type IconName } from "../ui/icons/iconPaths";
import { Logo } from "../ui/icons/Logo";

const noop = () => {};

function Part({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section style={{ marginBottom: 22 }}>
      <h2 className="small-heading">{title}</h2>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 12, alignItems: "center" }}>{children}</div>
    </section>
  );
}

export function Gallery({ dialog }: { dialog: boolean }) {
  return (
    <main className="app">
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 32 }}>
        <div>
          <Part title="Logga och vyer">
            <Logo storlek={48} />
            {[...mainViews, ...archiveViews].map((view) => (
              <span key={view} data-view={view} style={{ display: "inline-flex", gap: 6, alignItems: "center" }}>
                <Icon name={viewIcons[view]} />
                {viewLabels[view]}
              </span>
            ))}
          </Part>
          <Part title="Ikoner">
            {(Object.keys(iconPaths) as IconName[]).map((name) => (
              <Icon key={name} name={name} tip={name} />
            ))}
          </Part>
          <Part title="Bockar och framsteg">
            <Checkbox checked={false} onToggle={noop} label="Klar" />
            <Checkbox checked onToggle={noop} label="Klar" />
            <Checkbox checked={false} variant="item" onToggle={noop} label="Punkt" />
            <Checkbox checked variant="item" onToggle={noop} label="Punkt" />
            <ProgressCircle done={0} total={4} />
            <ProgressCircle done={1} total={4} />
            <ProgressCircle done={3} total={4} />
            <ProgressCircle done={4} total={4} />
          </Part>
          <Part title="Färger">
            {FARGER.map((farg) => (
              <ColorIcon key={farg} name="tag" farg={farg} />
            ))}
            <ColorPicker vald="lila" onValj={noop} />
          </Part>
          <Part title="Brickor och personer">
            <Popover label="Idag" title="Välj datum">
              {null}
            </Popover>
            <SourceChip sourceType="planner" sourceLabel="Planering Q3" sourceUrl="https://tasks.office.com/x" onOpen={noop} />
            <SourceChip sourceType="outlook" sourceLabel="Re: en mycket lång rubrik på ett mejl som inte får plats" sourceUrl={null} onOpen={noop} />
            <Avatar oid={null} namn="Anna Maria Berg" />
            <Avatar oid={null} namn="" />
          </Part>
          <Part title="Inställningar">
            <Switch på={false} onÄndra={noop} namn="Av" />
            <Switch på onÄndra={noop} namn="På" />
            <Switch på inaktiv onÄndra={noop} namn="Inaktiv" />
            <SegmentedControl
              namn="Färgläge"
              val={[
                { value: "light", label: "Ljust" },
                { value: "dark", label: "Mörkt" },
                { value: "system", label: "Följ datorn" },
              ]}
              värde="dark"
              onVälj={noop}
            />
            <CopyButton text={() => ""} />
          </Part>
          <Part title="Tips">
            <div className="tooltip" style={{ position: "relative" }}>
              Ta bort projektet
              <span className="tooltip-caret" style={{ ["--caret" as string]: "40px" }} />
            </div>
            <div className="hint">Vimra har ingen prioritet, så den kom inte med.</div>
          </Part>
        </div>
        <div>
          <Part title="Meny">
            <div className="menu" role="menu" style={{ position: "static" }}>
              <MenuItem icon="check" current onChoose={noop}>
                Idag
              </MenuItem>
              <MenuItem icon="calendar" onChoose={noop}>
                Imorgon
              </MenuItem>
              <MenuSeparator />
              <MenuItem icon="trash" disabled onChoose={noop}>
                Ta bort
              </MenuItem>
            </div>
          </Part>
        </div>
      </div>
      <ContextMenu punkt={{ x: 900, y: 330 }} onStäng={noop}>
        <MenuItem icon="pen" onChoose={noop}>
          Byt namn
        </MenuItem>
        <MenuItem icon="trash" onChoose={noop}>
          Ta bort
        </MenuItem>
      </ContextMenu>
      {dialog ? (
        <ConfirmDialog
          fråga={{ titel: "Ta bort projektet?", text: "Projektets 3 uppgifter läggs i papperskorgen.", bekräfta: "Ta bort", farlig: true }}
          stäng={noop}
        />
      ) : null}
    </main>
  );
}
